// The view locator of the dialog service: a table from view-model type to the view that shows it.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>

#include "core/ObservableObject.h"

namespace Corvane::Fenwick {

class ViewFinder {
public:
    using ViewFactory = std::function<QWidget*(std::shared_ptr<ObservableObject> dataContext)>;

    // View must derive from QWidget and take its data context through SetDataContext.
    template <class ViewModel, class View>
    void Register() {
        Add(typeid(ViewModel), [](std::shared_ptr<ObservableObject> dataContext) -> QWidget* {
            auto* view = new View();
            view->SetDataContext(std::move(dataContext));
            return view;
        });
    }

    // A new view for viewModel, its data context set; null when its type has no entry.
    QWidget* Create(const std::shared_ptr<ObservableObject>& viewModel) const;

private:
    void Add(std::type_index viewModelType, ViewFactory factory);
    std::map<std::type_index, ViewFactory> views_;
};

}  // namespace Corvane::Fenwick
