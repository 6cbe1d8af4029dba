#pragma once

#include <cstdint>
#include <vector>

// The shared objects that a process has loaded, by their load address, so
// that what a later dlopen brings can be told apart.
using CLoadedObjects = std::vector<uintptr_t>;

CLoadedObjects ListLoadedObjects();

// Drops from the resident set the pages of the objects loaded since
// `earlier` that the program can never have written: their read-only
// segments, which are the file's own bytes and come back from the page
// cache the next time they are read. What the loader and the initialisers
// went through once (symbol tables, relocations, start-up code) so stops
// counting against the process; the written pages stay as they are.
void ReleaseReadOnlyPages(const CLoadedObjects& earlier);
