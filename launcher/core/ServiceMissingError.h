#pragma once

#include <stdexcept>

namespace Corvane::Fenwick {

// Raised when the application's service container cannot supply a service.
class ServiceMissingError : public std::runtime_error {
public:
    ServiceMissingError() : std::runtime_error("Service missing") {}
};

}  // namespace Corvane::Fenwick
