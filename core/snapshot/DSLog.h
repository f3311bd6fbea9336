#pragma once

// The snapshot engine's log lines: printf-style, written whole through the
// logging layer (platform/log) without the function prefix, so they keep their
// text and a program or test that redirects the log gets them too. One
// trailing newline of the format is dropped (the layer ends every line).
void DSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
