// The welcome note written into an empty workspace at the first start.
#include "app/startup.hpp"
#include "i18n/text.hpp"

namespace {

// The English welcome note, held as a raw string literal whose delimiter is md, so the Markdown
// inside needs no escaping and only the closing parenthesis followed by md and a quote ends it.
// Its content uses headings, tables, a task list, inline code and bold text, so the first note
// shows how the viewer renders each of them. The shortcuts, the 1.2-second save delay and the
// counts of themes and languages it states are plain text. Changing that behaviour in other code
// leaves this text as it is, so the note has to be edited by hand to stay true.
constexpr std::string_view WELCOME_EN = R"md(# Getting started with Pebblenotes

Welcome! Pebblenotes keeps your notes as plain Markdown files in one folder, the workspace. Each note is an ordinary `.md` file that any other editor can open, copy or put under version control, so your writing never depends on this program.

## 1. How your notes are stored

- One note is one file. New notes get a file name made from their title.
- The colour, the pin and the tags of a note are kept in a short front-matter block at the top of its file, between two `---` lines.
- Deleted notes are not erased: they are moved into the `.trash/` folder of the workspace, where you can get them back.
- Notes save themselves 1.2 seconds after you stop typing. **Ctrl+S** saves at once.
- Files you add or change with other programs show up by themselves within a few seconds; **Ctrl+R** reads the workspace again at once.
- Folders whose names begin with a dot, and tool folders such as `node_modules`, are left out of the workspace.

## 2. The folder tree on the left

- Click a folder to show its notes as cards; click the workspace name to see every note again.
- Double-click a note to open it in the viewer.
- Use **+** to make a new note or a new folder in the folder you are in.
- Pinned notes stay at the top; the others follow, the most recently changed first.
- Click a note's title to rename it; the move button puts it into another folder.

## 3. The Markdown viewer

Every note can be read as formatted text, written as plain Markdown, or both side by side:

| Button | What it shows | Shortcut |
|---|---|---|
| Editor | the Markdown text only | Ctrl+E |
| Split | editor and viewer side by side | Ctrl+Shift+P |
| Viewer | the formatted note only | Ctrl+P |

Links open in your browser, and code blocks have a button that copies their text.

## 4. Markdown helpers

- The toolbar above the editor formats the selection: headings, bold, lists, tables and more.
- Shortcuts: **Ctrl+B** bold, **Ctrl+I** italic, **Ctrl+K** link, **Ctrl+L** bullet list, **Ctrl+Shift+L** task list, **Ctrl+1** to **Ctrl+3** headings.
- **Tab** and **Shift+Tab** indent and outdent the selected lines.
- Press **Enter** at the end of a list item and the next item starts by itself; Enter on an empty item ends the list.

Try the task list below in the viewer: click a box to tick it or clear it.

- [ ] Open the viewer and tick this box
- [x] Read the welcome note

## 5. Search across every note

Type in the search box at the top (**Ctrl+F**). Every note is searched; the best matches come first.

| Query | Finds notes that |
|---|---|
| `apple banana` | contain both words |
| `"fruit salad"` | contain the exact phrase |
| `apple -banana` | contain apple but not banana |
| `tag:work` | carry the tag work |
| `path:projects` | lie in a path containing projects |
| `title:plan` | have plan in their title |

Words in the results are highlighted, and opening a result jumps to the first match. Press **Esc** to go back to the list.

## 6. The assistant (Claude / OpenAI)

The assistant panel can tidy up, summarise, translate or expand the open note, or summarise the notes your search found. It works with the Anthropic API (Claude), the OpenAI API or a compatible gateway, or with the `claude` and `codex` command-line tools if you have them. Choose the provider and enter a key in the settings. The answer streams into the panel, and you decide whether it replaces the note, is appended to it or becomes a new note.

Nothing is sent until you press Run, and only the note (or the search results) you chose is sent.

## 7. Appearance and language

Open the settings (**Ctrl+,**) to pick one of six themes, a font pairing and the text size. The interface speaks 57 languages; it follows your system's language unless you pick another one. With the pairing set to match the theme, each theme brings its own recommended fonts.

## 8. Handy keys

| Keys | Action |
|---|---|
| Ctrl+N | new note |
| Ctrl+S | save now |
| Ctrl+F | search |
| Ctrl+R | reload the workspace |
| Ctrl+Alt+P | print the note |
| Ctrl+Shift+S | save as HTML or PDF |
| F1 | help |
| Ctrl+E / Ctrl+P | editor / viewer |
| Ctrl+, | settings |
| Esc | close a dialog or go back |

Happy writing!
)md";

// The Japanese welcome note, a raw string literal with the same md delimiter. It has the same
// eight numbered sections in the same order as the English one. Section 7 carries three extra
// bullet points that the English note lacks, and the search examples use Japanese words, except
// for the path example. Any change to one note's facts or keys has to be made in the other as
// well, because nothing ties the two texts together.
constexpr std::string_view WELCOME_JA = R"md(# Pebblenotes の使い方

ようこそ！ Pebblenotes は、ノートをひとつのフォルダ（ワークスペース）に置いたふつうの Markdown ファイルとして保存します。ノートはどれも普通の `.md` ファイルなので、ほかのエディタで開いたり、コピーしたり、バージョン管理に入れたりできます。書いたものがこのアプリに縛られることはありません。

## 1. ノートの保存のしかた

- 1 つのノートが 1 つのファイルです。新しいノートのファイル名はタイトルから作られます。
- ノートの色・ピン留め・タグは、ファイル先頭の短いフロントマター（2 本の `---` 行で囲まれた部分）に書かれます。
- 削除したノートは消えずに、ワークスペースの `.trash/` フォルダに移されます。必要になったらそこから戻せます。
- 入力を止めてから 1.2 秒後に自動で保存されます。すぐに保存したいときは **Ctrl+S** を押してください。
- ほかのアプリで追加・変更したファイルも、数秒のうちに自動で反映されます。すぐに読み込み直すときは **Ctrl+R** を押します。
- 名前がドットで始まるフォルダや、`node_modules` のようなツール用のフォルダは、ワークスペースから除かれます。

## 2. 左側のフォルダツリー

- フォルダをクリックすると、そのフォルダのノートがカードで並びます。ワークスペース名をクリックすると、すべてのノートに戻ります。
- ノートをダブルクリックすると、ビューアで開きます。
- **+** ボタンで、いまいるフォルダに新しいノートやフォルダを作れます。
- ピン留めしたノートはいつも先頭に並び、そのほかは新しく変更したものから順に並びます。
- ノートのタイトルをクリックすると名前を変更でき、移動ボタンで別のフォルダに移せます。

## 3. Markdown ビューア

ノートは、整形した表示で読むことも、Markdown のまま書くことも、両方を並べることもできます。

| ボタン | 表示されるもの | ショートカット |
|---|---|---|
| エディタ | Markdown のテキストだけ | Ctrl+E |
| 分割 | エディタとビューアを左右に並べる | Ctrl+Shift+P |
| ビューア | 整形したノートだけ | Ctrl+P |

リンクはブラウザで開きます。コードブロックには中身をコピーするボタンがあります。

## 4. Markdown の入力補助

- エディタの上のツールバーで、選択した部分に見出し・太字・リスト・表などを付けられます。
- ショートカット: **Ctrl+B** 太字、**Ctrl+I** 斜体、**Ctrl+K** リンク、**Ctrl+L** 箇条書き、**Ctrl+Shift+L** タスクリスト、**Ctrl+1**〜**Ctrl+3** 見出し。
- **Tab** と **Shift+Tab** で、選択した行のインデントを増やしたり減らしたりできます。
- リスト項目の最後で **Enter** を押すと、次の項目が自動で始まります。空の項目で Enter を押すとリストが終わります。

下のタスクリストをビューアで試してみてください。四角をクリックすると、チェックが付いたり外れたりします。

- [ ] ビューアを開いて、このチェックボックスをクリックする
- [x] ようこそノートを読む

## 5. すべてのノートを検索

上部の検索ボックス（**Ctrl+F**）に入力すると、すべてのノートが検索され、よく合うものから順に並びます。

| 検索のしかた | 見つかるノート |
|---|---|
| `りんご バナナ` | 両方の語を含むもの |
| `"フルーツサラダ"` | そのとおりの語句を含むもの |
| `りんご -バナナ` | りんごを含み、バナナを含まないもの |
| `tag:仕事` | タグ「仕事」が付いているもの |
| `path:projects` | パスに projects を含むもの |
| `title:計画` | タイトルに「計画」を含むもの |

結果の中の語は色付きで表示され、結果を開くと最初に見つかった場所へ移動します。**Esc** で一覧に戻れます。

## 6. AI アシスタント（Claude / OpenAI）

アシスタントパネルでは、開いているノートの整理・要約・翻訳・書き足しや、検索で見つかったノートのまとめができます。Anthropic API（Claude）、OpenAI API や互換ゲートウェイ、インストール済みなら `claude` や `codex` のコマンドラインツールにも対応しています。設定でプロバイダーを選び、キーを入力してください。回答はパネルに少しずつ表示され、ノートを置き換えるか、末尾に追加するか、新しいノートにするかを選べます。

「実行」を押すまで何も送信されません。送られるのは、選んだノート（または検索結果）だけです。

## 7. 見た目と言語

設定（**Ctrl+,**）では、6 つのテーマ、フォントの組み合わせ、文字の大きさを選べます。表示言語は 57 言語から選べ、特に選ばなければ OS の言語に合わせます。

- 明るいテーマ・暗いテーマ・紙のような落ち着いたテーマなどがあり、ノートの色もテーマに合わせて変わります。
- フォントの組み合わせを「テーマに合わせる」にしておくと、テーマごとにおすすめの書体が使われます。
- 日本語の文字には、パソコンに入っている日本語フォントが自動で使われます。

## 8. 便利なキー

| キー | 動作 |
|---|---|
| Ctrl+N | 新しいノート |
| Ctrl+S | すぐに保存 |
| Ctrl+F | 検索 |
| Ctrl+R | ワークスペースを読み込み直す |
| Ctrl+Alt+P | ノートを印刷 |
| Ctrl+Shift+S | HTML や PDF で保存 |
| F1 | ヘルプ |
| Ctrl+E / Ctrl+P | エディタ / ビューア |
| Ctrl+, | 設定 |
| Esc | ダイアログを閉じる・前の画面に戻る |

楽しく書いてください！
)md";

}  // namespace

// Only the exact code "ja" selects Japanese. "ja-JP", "JA" or an empty code all get English. Both
// views point at namespace-scope constexpr literals, so they stay valid for the whole run of the
// program.
std::string_view welcome_document_for(std::string_view code) { return code == "ja" ? WELCOME_JA : WELCOME_EN; }

// The language is chosen by pick_localized from the two entries listed here. Unlike
// welcome_document_for, this function does not compare the code itself, so the rule for a language
// other than these two is whatever pick_localized applies.
std::string_view welcome_document() { return pick_localized({{"ja", WELCOME_JA}, {"en", WELCOME_EN}}); }
