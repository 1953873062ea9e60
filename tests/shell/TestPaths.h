#pragma once

#include <cstdlib>
#include <filesystem>

// The source tree and the folder of the built binaries, from the test environment when set.
inline std::filesystem::path TestSourceDir() {
    const char* dir = std::getenv("KORVISH_SOURCE_DIR");
    return dir ? dir : KORVISH_TEST_SOURCE_DIR;
}

inline std::filesystem::path TestBinDir() {
    const char* dir = std::getenv("KORVISH_BIN_DIR");
    return dir ? dir : KORVISH_TEST_BIN_DIR;
}
