#pragma once
// Errors cross the library surface as values; main() turns them into exit codes once.
#include <string>
#include <utility>
#include <variant>

namespace tamsa {

struct error_info {
    std::string message;
};

template <class T>
class result {
public:
    result(T value) : m_value(std::move(value)) {}
    result(error_info error) : m_value(std::move(error)) {}

    bool ok() const noexcept { return m_value.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() { return std::get<0>(m_value); }
    const T& value() const { return std::get<0>(m_value); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const error_info& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, error_info> m_value;
};

} // namespace tamsa
