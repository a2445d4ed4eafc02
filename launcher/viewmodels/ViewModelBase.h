/*
 * Adds no members of its own; all its behaviour comes from ObservableObject.
 */
#pragma once

#include "core/ObservableObject.h"

namespace Corvane::Fenwick::ViewModels {

class ViewModelBase : public ObservableObject {};

}  // namespace Corvane::Fenwick::ViewModels
