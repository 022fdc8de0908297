// Scene files and in-memory object graphs.
//
// A file is a magic tag, format version, kind and (from version 2) a CRC-32 and the length of the
// rest, followed by chunks (id u16, payload length u64,
// payload; chunks nest): the class table (super class and class id of every class used), the
// objects in order (each as its class index, its own Save data and its reference list: the
// object index or -1 per reference slot) and, for scenes, the scene's own data (node hierarchy,
// environment map, renderer, time, output size, units, gamma).
//
// Loading creates every object through its class descriptor's Create(TRUE), calls its Load,
// restores all references in index order and then runs the registered post-load callbacks by
// priority, each once (also when the load fails, before the partial objects are deleted, so that
// callbacks can free themselves). Every read is bounded by its chunk; a corrupt, truncated or
// unknown-class file fails with a message naming what and where, and changes nothing.
#pragma once
#include <string>
#include <vector>
#include "ref.h"

// Writes the current scene to path (through a temporary file renamed into place).
bool SaveScene(const std::string& path, std::string* error = nullptr);
// Replaces the current scene with the one in path; on failure the current scene is unchanged.
bool LoadScene(const std::string& path, std::string* error = nullptr);

// One object and everything it references. Nodes are not part of the graph: references to nodes
// are stored by node handle and resolved in the current scene when loading (null when missing).
bool SaveToBuffer(ReferenceTarget* root, std::vector<char>& out, std::string* error = nullptr);
// The root object of a saved graph, unreferenced and not locked (null on failure).
ReferenceTarget* LoadFromBuffer(const std::vector<char>& bytes, std::string* error = nullptr);
// The same through a file (written by the safe writer; read bounded by its header, special
// files refused); errors name the file.
bool SaveObjectFile(ReferenceTarget* root, const std::string& path, std::string* error = nullptr);
ReferenceTarget* LoadObjectFile(const std::string& path, std::string* error = nullptr);

// Recomputes the checksum and length of saved bytes after they were edited (tools, tests and
// fuzzers that build files by hand). Bytes of format version 1 are left alone.
void SealBuffer(std::vector<char>& bytes);
