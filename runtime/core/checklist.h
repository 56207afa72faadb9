// The shared table of query results that list commands fill and the system library reads.
#pragma once

// Makes row index usable with a string of up to length characters; false (and nothing
// changed) when the table cannot be made that large.
bool EnsureChecklistEntry(unsigned index, unsigned length);
// Frees every row's string and the table itself.
void FreeChecklist();
