#pragma once

// Start-up milestones for measuring, written only when the environment asks for them.

namespace snipvault {

// With SNIPVAULT_TRACE_START set (to anything), writes "snipvault start: pWhat <t> ms" to
// stderr, t being the monotonic clock (CLOCK_MONOTONIC on Linux) in milliseconds, so that the
// process that started this one can subtract its own start time. Does nothing otherwise.
void TraceStart(const char* pWhat);

} // namespace snipvault
