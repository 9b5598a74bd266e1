/*
 * Holds the built-in Markdown documents as raw string literals and hands them out as string views.
 * The two help texts sit in an anonymous namespace, so other files reach them only through
 * help_document, which chooses by the interface language, and help_document_for, which chooses by
 * an explicit code. The licence notices are one bilingual text with external linkage. Each view
 * refers to a literal with static storage, so callers may keep it for the life of the program
 * without copying, and no call allocates.
 */
#include "i18n/documents.hpp"

#include "i18n/text.hpp"

namespace {

// The English help, in Markdown with headings, bulleted lists and pipe tables. The raw literal
// keeps quotes, backticks and backslashes as typed, and with the md delimiter only a closing
// parenthesis followed by md and a quote ends it, so the text may hold a parenthesis followed by a
// quote. Its facts are plain text, not read from the program: when the number of themes
// (THEME_COUNT, 6) or of languages (the rows of LANGUAGES, 57) changes, this text and HELP_JA must
// both be edited.
constexpr std::string_view HELP_EN = R"md(# Pebblenotes help

## How notes are stored

- One note is one `.md` file in your workspace folder. Any other editor can open it.
- The colour, the pin and the tags of a note live in the YAML front matter at the top of its file, between two `---` lines, so all your data stays in local Markdown files.
- Deleting a note moves it into the `.trash/` folder inside the workspace, under a name that starts with the date and time. Nothing is erased; you can move it back by hand.

## Shortcuts

| Key | Action |
|---|---|
| `Ctrl+N` | New note |
| `Ctrl+S` | Save (notes also save automatically 1.2 s after you stop typing) |
| `Ctrl+F` | Focus search |
| `Ctrl+P` | Toggle the Markdown viewer |
| `Ctrl+E` | Editor only |
| `Ctrl+Shift+P` | Split view |
| `Ctrl+Alt+P` | Print |
| `Ctrl+Shift+S` | Save as HTML / PDF |
| `Ctrl+B` / `Ctrl+I` | Bold / italic |
| `Ctrl+K` | Link |
| `Ctrl+L` / `Ctrl+Shift+L` | Bulleted list / checklist |
| `Ctrl+1`–`Ctrl+3` | Headings |
| ``Ctrl+` `` | Inline code |
| `Tab` / `Shift+Tab` | Indent / outdent |
| `Enter` | Continue the list marker |
| `Ctrl+R` | Reload |
| `Ctrl+,` | Settings |
| `Esc` | Back to results / clear search / back to list |

On macOS, `⌘` takes the place of `Ctrl`.

## Printing and printers

- Print what the viewer shows with the 🖶 button above a note or with `Ctrl+Alt+P`.
- Choose the paper size (A4, A3, B5, Letter or Legal), the orientation and the text size.
- The print-ready page opens in your default browser together with the system's print dialog. Choose the printer there, or save a PDF.
- Images are not loaded: their alt text and address are printed instead.
- "Printers and drivers…" (in the print dialog and in the settings) lists the installed printers and opens the system's own tools:
  - Windows: Settings → Printers & scanners, the Add Printer wizard, and the Add Printer Driver wizard (it asks for administrator approval).
  - macOS: System Settings → Printers & Scanners.
  - Linux: the desktop's printer settings, or the CUPS page at `http://localhost:631/`.

## Save as HTML / PDF

- Save what the viewer shows with the 📥 button or `Ctrl+Shift+S`.
- Paper size, orientation, text size and the title/date line are shared with printing.
- "Browse…" opens the system's save dialog. It starts in your Downloads folder and remembers the last folder you used.
- An existing file is replaced only after you confirm it.
- HTML is one self-contained file without scripts.
- PDF is made with Microsoft Edge, Google Chrome or Chromium. Without one of them, use "Save as PDF" in the print dialog.

## Appearance and language

- The 🌙 button in the top bar offers 6 colour themes and the font pairings.
- The interface language is chosen in the settings under "Language", among 57 languages, with a search box; 📌 pins the languages you use.
- The default, "System setting", follows the language of your system.

## Search syntax

| Query | Meaning |
|---|---|
| `meeting notes` | Contains both (AND, substring) |
| `"status report"` | Exact phrase including the space |
| `-draft` | Exclude |
| `tag:work` | Tag |
| `path:2024` | Path |
| `title:weekly` | Title |

- "✨ Summarize these results with AI" on the results page asks the assistant about the notes found.
- A click on a result opens the note in the current view; "✏ Edit" or "👁 Viewer" choose the view.
- The note scrolls to the first match, and the viewer marks the search words.
- "← N results" or `Esc` goes back to the same results.
- In the search box, `Enter` opens the top result and `↓` moves to the results.

## AI

The settings' "AI connection" offers four connections:

| Connection | What you need |
|---|---|
| Claude API | An Anthropic API key |
| Claude subscription | The official Claude Code, signed in with your Claude account |
| OpenAI API | An OpenAI API key |
| ChatGPT subscription | The official Codex CLI, after `codex login` |

- The two subscription connections run the official command-line tool you already have; its plans, limits and terms are the provider's.
- Only the body of the one open note is sent. The note changes only when you choose "Replace", "Append" or "New note".
- The text goes from your computer straight to the provider, under your own account.

## Privacy, security and updates

- No analytics and no tracking.
- Your notes and how you use the program are never sent to the program's makers.
- The internet is used only for the assistant, and only when you ask it something.
- The privacy policy and new versions are published with the program's releases; the program does not update itself.
- Please report a security problem privately to the maintainers rather than in a public issue.
)md";

// The Japanese help, with the same sections in the same order as HELP_EN and the same shortcut
// table row for row, so keeping the two alike means editing both. The search examples use Japanese
// words but the same operators (quotes, a leading minus, tag:, path:, title:), which stay
// untranslated because they are the query syntax itself. The characters are stored as UTF-8 in the
// literal, so the source file must stay UTF-8.
constexpr std::string_view HELP_JA = R"md(# Pebblenotes ヘルプ

## 保存のしくみ

- 1 つのノートは、ワークスペースのフォルダにある 1 つの `.md` ファイルです。ほかのエディタでもそのまま開けます。
- ノートの色・ピン・タグは、ファイル先頭の YAML フロントマター（2 本の `---` 行のあいだ）に保存されます。データはすべてローカルの Markdown ファイルに残ります。
- ノートを削除すると、ワークスペース内の `.trash/` フォルダへ、日時で始まる名前で移されます。消えることはないので、手動で戻せます。

## ショートカット

| キー | 動作 |
|---|---|
| `Ctrl+N` | 新規ノート |
| `Ctrl+S` | 保存（入力の 1.2 秒後に自動保存もされます） |
| `Ctrl+F` | 検索欄へ |
| `Ctrl+P` | マークダウンビューアーの切り替え |
| `Ctrl+E` | 編集のみ |
| `Ctrl+Shift+P` | 分割表示 |
| `Ctrl+Alt+P` | 印刷 |
| `Ctrl+Shift+S` | HTML / PDF で保存 |
| `Ctrl+B` / `Ctrl+I` | 太字 / 斜体 |
| `Ctrl+K` | リンク |
| `Ctrl+L` / `Ctrl+Shift+L` | 箇条書き / チェックリスト |
| `Ctrl+1`–`Ctrl+3` | 見出し |
| ``Ctrl+` `` | インラインコード |
| `Tab` / `Shift+Tab` | インデントの増減 |
| `Enter` | リスト記号の自動継続 |
| `Ctrl+R` | 再読み込み |
| `Ctrl+,` | 設定 |
| `Esc` | 検索結果に戻る / 検索解除 / 一覧へ戻る |

macOS では `Ctrl` の代わりに `⌘` を使います。

## 印刷とプリンタ

- ノート上部の 🖶 ボタンか `Ctrl+Alt+P` で、ビューアーの表示内容を印刷します。
- 用紙サイズ（A4・A3・B5・Letter・Legal）、向き、文字の大きさを選べます。
- 印刷用のページが既定のブラウザで開き、システムの印刷ダイアログが表示されます。そこでプリンタを選ぶか、PDF として保存します。
- 画像は読み込まれず、代わりに代替テキストとアドレスが印刷されます。
- 「プリンタとドライバ…」（印刷ダイアログと設定にあります）では、インストール済みのプリンタを一覧し、システムの設定画面を開けます。
  - Windows: 設定 → プリンターとスキャナー、プリンターの追加ウィザード、プリンター ドライバーの追加ウィザード（管理者の承認が必要です）
  - macOS: システム設定 → プリンタとスキャナ
  - Linux: デスクトップのプリンタ設定、または CUPS のページ `http://localhost:631/`

## HTML / PDF で保存

- 📥 ボタンか `Ctrl+Shift+S` で、ビューアーの表示内容を保存します。
- 用紙サイズ・向き・文字の大きさ・タイトルと日付の行は、印刷と共通です。
- 「参照…」でシステムの保存ダイアログが開きます。最初はダウンロード フォルダで、前回のフォルダを覚えています。
- 既存のファイルは、確認してから置き換えます。
- HTML はスクリプトを含まない 1 つのファイルです。
- PDF は Microsoft Edge・Google Chrome・Chromium のいずれかで作ります。どれもない場合は、印刷ダイアログで「PDF に保存」を選んでください。

## 見た目と言語

- 上部バーの 🌙 ボタンで、6 つの配色テーマとフォントの組み合わせを選べます。
- 表示言語は設定の「言語」で 57 の言語から選べます。検索欄があり、📌 でよく使う言語をピン留めできます。
- 既定の「システム設定」は、システムの言語に従います。

## 検索の書き方

| 書き方 | 意味 |
|---|---|
| `会議 議事録` | 両方を含む（AND・部分一致） |
| `"進捗 報告"` | 空白も含めた完全一致 |
| `-下書き` | 除外 |
| `tag:仕事` | タグ |
| `path:2024` | パス |
| `title:週報` | タイトル |

- 検索結果のページの「✨ この検索結果を AI で横断まとめ」で、見つかったノートについてアシスタントに尋ねられます。
- 結果をクリックすると、いまの表示でノートを開きます。「✏ 編集」「👁 ビューアー」で表示を選べます。
- ノートは最初の一致箇所までスクロールし、ビューアーでは検索語に印が付きます。
- 「← N 件」か `Esc` で、同じ検索結果に戻ります。
- 検索欄で `Enter` を押すと先頭の結果を開き、`↓` で結果の一覧へ移ります。

## AI 連携

設定の「AI 接続」には 4 つの接続方法があります。

| 接続方法 | 必要なもの |
|---|---|
| Claude API | Anthropic の API キー |
| Claude サブスクリプション | 公式の Claude Code（ご自身の Claude アカウントでサインイン済み） |
| OpenAI API | OpenAI の API キー |
| ChatGPT サブスクリプション | 公式の Codex CLI（`codex login` 済み） |

- サブスクリプションの 2 つは、お手元の公式コマンドラインツールを実行します。プラン・上限・規約は提供元のものです。
- 送られるのは、開いている 1 つのノートの本文だけです。ノートが変わるのは「置き換え」「末尾に追記」「新規ノート」を選んだときだけです。
- テキストはお使いのコンピュータから提供元へ、ご自身のアカウントで直接送られます。

## プライバシー・セキュリティ・更新

- 解析やトラッキングは一切ありません。
- ノートや利用状況が、このプログラムの作者に送られることはありません。
- インターネットを使うのはアシスタントだけで、尋ねたときに限られます。
- プライバシーポリシーと新しいバージョンは、リリースとともに公開されます。プログラムが自分で更新することはありません。
- セキュリティ上の問題は、公開の場ではなく、メンテナーへ非公開でお知らせください。
)md";

}  // namespace

// Compares the code exactly: only "ja" selects the Japanese help. Every other value gets English,
// including "JA", "ja-JP" and an empty view, because unlike language_index_for_code there is no
// case folding and no region stripping. The codes of the other 55 languages in LANGUAGES also get
// English, since no other help text exists.
std::string_view help_document_for(std::string_view code) { return code == "ja" ? HELP_JA : HELP_EN; }

// Passes the two (code, document) pairs to pick_localized, which chooses by the interface
// language; its codes are the same two that help_document_for accepts, so for Japanese and English
// both functions return the same view.
std::string_view help_document() { return pick_localized({{"ja", HELP_JA}, {"en", HELP_EN}}); }

// Neither constexpr nor in the anonymous namespace: the header declares it extern, and including
// that header first is what gives this namespace-scope const external linkage; without it the
// const would be internal and the extern declaration in other files would not link. English and
// Japanese stand side by side in one text, so it is not chosen by language. The component table is
// written by hand, so changing a built-in component or its version means editing it here.
const std::string_view LICENSE_NOTICES = R"md(# Third-party notices / サードパーティーのライセンス表示

Pebblenotes is built with the following open-source components. Each is used under the licence named here.

Pebblenotes は次のオープンソース コンポーネントを使って作られています。それぞれ記載のライセンスのもとで使用しています。

| Component | Version | Licence | Source |
|---|---|---|---|
| Dear ImGui | 1.86 | MIT | https://github.com/ocornut/imgui |
| SDL2 | 2.26.5 | zlib | https://www.libsdl.org/ |
| FreeType | 2.12.1 | FreeType License (FTL) | https://freetype.org/ |
| HarfBuzz | 6.0.0 | Old MIT | https://harfbuzz.github.io/ |
| ICU | 72.1 | Unicode License (ICU) | https://icu.unicode.org/ |
| nlohmann/json | 3.11.2 | MIT | https://github.com/nlohmann/json |
| libcurl | 7.88.1 | curl (MIT/X derivative) | https://curl.se/ |
| OpenSSL (libcurl's TLS) | 3.0 | Apache-2.0 | https://www.openssl.org/ |

## Interface fonts of the GUI toolkit

Dear ImGui carries one default interface font, ProggyClean, built into the program.

ProggyClean.ttf
Copyright (c) 2004, 2005 Tristan Grimmer

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

## System fonts

The Japanese, emoji and other fonts you see (for example DejaVu, Noto CJK and Symbola) are not part of Pebblenotes: they are read from the operating system's font folders while the program runs, under their own licences.

日本語・絵文字などの表示に使うフォント（DejaVu、Noto CJK、Symbola など）は Pebblenotes には含まれていません。実行時に OS のフォント フォルダから読み込まれ、それぞれのライセンスに従います。
)md";
