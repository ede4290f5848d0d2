#pragma once
// The one error type of the storage layer. Stores catch database failures once and rethrow them
// as this, so callers test conditions (busy, unique_constraint) rather than backend codes.
#include <stdexcept>
#include <string>
#include <system_error>

namespace tamsa::storage {

enum class errc {
    busy = 1,           // locked by another connection; retry later
    unique_constraint,  // a row with that key exists
    constraint,         // another constraint failed
    corrupt,            // the file is not a usable database
    io,                 // the disk failed us
    misuse,             // a programming error: bad SQL, unknown parameter
    other,
    unavailable,        // the database server cannot be reached now; retry later
};

const std::error_category& category();
inline std::error_code make_error_code(errc e) { return {static_cast<int>(e), category()}; }

class error : public std::runtime_error {
public:
    error(errc code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    errc code() const noexcept { return m_code; }
    std::error_code error_code() const { return make_error_code(m_code); }

private:
    errc m_code;
};

}  // namespace tamsa::storage

template <>
struct std::is_error_code_enum<tamsa::storage::errc> : std::true_type {};
