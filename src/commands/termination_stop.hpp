#pragma once
// SIGTERM and SIGINT as a stop that a one-shot command looks at between its
// steps, and that wakes a poll: the handler sets a flag and writes a byte to
// a pipe.

namespace tolva {

// Installs the handlers (again harmlessly); returns the descriptor that turns
// readable at the first signal, or -1 when no pipe could be made.
int stopOnTerminationSignals();

// Whether SIGTERM or SIGINT has come since the handlers were installed.
bool terminationRequested();

}  // namespace tolva
