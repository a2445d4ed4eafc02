// The result of checking one file against its expected digest.
#pragma once

namespace Corvane::Fenwick::ViewModels {

// The checks hand these out as their ints, which the launch sequence and the tests read.
enum class FileCheckStatus : int {
    Ok = 0,       // the file exists and its digest equals the expected one
    Missing = 1,  // no file exists at the path
    Corrupt = 2,  // the file exists and its digest differs
};

}  // namespace Corvane::Fenwick::ViewModels
