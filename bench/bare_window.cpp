// The memory anchor of the start-up measurements: a bare SDL2 + OpenGL 3 window of the
// program's size that only clears itself. It logs its frames the way the program does when
// PEBBLENOTES_FRAME_LOG names a file, and runs until it is closed or gets SIGTERM.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Converts the clock's reading to one count of nanoseconds, so wall and processor times share a
// unit: 2 s and 5 ns give 2000000005. The caller chooses the clock, either monotonic wall time or
// a processor-time clock.
long long now_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1380, 900,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(1);
    std::FILE* log = nullptr;
    // The log opens only when the variable is set and not empty; the "e" flag asks glibc for
    // close-on-exec. If fopen fails, log stays null and frames go unlogged.
    if (const char* path = std::getenv("PEBBLENOTES_FRAME_LOG"); path && *path) log = std::fopen(path, "we");
    long long frames = 0;
    bool running = true;
    // Frames still to draw before the loop blocks. It starts at 3, so the first three frames come
    // without waiting; after that, each wake-up draws one frame.
    int wanted = 3;
    while (running) {
        SDL_Event e;
        if (wanted <= 0) {
            // A failed wait draws nothing and waits again.
            if (SDL_WaitEvent(&e) != 1) continue;
            wanted = 1;
        } else if (SDL_PollEvent(&e) != 1) {
            // With no event taken, a zero type keeps the first test below from reading an unfilled
            // event as SDL_QUIT.
            e.type = 0;
        }
        // Drains every pending event. The first test checks the event already taken above.
        do {
            if (e.type == SDL_QUIT) running = false;
        } while (SDL_PollEvent(&e) == 1);
        // start and end bracket only the clear; the swap, which may wait for vertical sync, falls
        // outside them.
        const long long start = now_ns(CLOCK_MONOTONIC);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.96f, 0.96f, 0.95f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const long long end = now_ns(CLOCK_MONOTONIC);
        SDL_GL_SwapWindow(window);
        if (log) {
            // All fields are in nanoseconds: frame index, start, end, time after the swap, thread
            // processor time, a literal 0, then process processor time.
            std::fprintf(log, "frame %lld %lld %lld %lld %lld 0 %lld\n", frames, start, end, now_ns(CLOCK_MONOTONIC),
                         now_ns(CLOCK_THREAD_CPUTIME_ID), now_ns(CLOCK_PROCESS_CPUTIME_ID));
            std::fflush(log);
        }
        ++frames;
        --wanted;
    }
    if (log) std::fclose(log);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
