/*
 * Stores one view factory per view-model type and builds views by the object's runtime type.
 */
#include "ViewFinder.h"

namespace Corvane::Fenwick {

void ViewFinder::Add(std::type_index viewModelType, ViewFactory factory) {
    if (!views_.emplace(viewModelType, std::move(factory)).second) {
        throw std::logic_error(std::string("view model registered twice: ") + viewModelType.name());
    }
}

QWidget* ViewFinder::Create(const std::shared_ptr<ObservableObject>& viewModel) const {
    if (!viewModel) {
        return nullptr;
    }
    const ObservableObject& model = *viewModel;
    // Looked up by the object's most-derived type, so a subclass of a registered view model finds
    // no entry.
    auto found = views_.find(typeid(model));
    return found == views_.end() ? nullptr : found->second(viewModel);
}

}  // namespace Corvane::Fenwick
