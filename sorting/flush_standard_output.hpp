// The sorting programs' report of a lost write to standard output.
#pragma once

// Flushes standard output. When anything written to it was lost, writes
// "PROGRAM_NAME: write error: REASON" to standard error, or "PROGRAM_NAME:
// write error" where the system gave no reason, and returns false.
bool flush_standard_output(const char* program_name);
