/*
 * Gives storage::errc a std::error_category, so its values convert to std::error_code with
 * readable messages.
 */
#include "storage/error.hpp"

namespace tamsa::storage {

namespace {
class storage_category : public std::error_category {
public:
    const char* name() const noexcept override { return "tamsa.storage"; }
    std::string message(int c) const override {
        switch (static_cast<errc>(c)) {
            case errc::busy: return "database busy";
            case errc::unique_constraint: return "unique constraint failed";
            case errc::constraint: return "constraint failed";
            case errc::corrupt: return "database corrupt";
            case errc::io: return "disk i/o error";
            case errc::misuse: return "misuse of the storage layer";
            case errc::unavailable: return "database unavailable";
            // other and any value outside the enum fall through to the generic message.
            case errc::other: break;
        }
        return "storage error";
    }
};
}  // namespace

const std::error_category& category() {
    // Returns a single static instance because std::error_code compares categories by address.
    static storage_category c;
    return c;
}

}  // namespace tamsa::storage
