#pragma once
// Which addresses the page reader may connect to. A link a user types must not reach this
// machine or its networks: loopback, private, link-local, CGNAT, multicast, unspecified,
// unique-local and IPv4-mapped addresses are refused, unless the operator allows them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa::documents {

// An IPv4 address is held as its IPv4-mapped IPv6 form only inside a `cidr`; `ip` keeps the family.
struct ip_address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4: the first 4 bytes

    static std::optional<ip_address> parse(std::string_view text);
    std::string to_string() const;
};

struct cidr {
    ip_address base;
    int prefix = 0;

    // "10.0.0.0/8", "::1/128" or a bare address (the whole address).
    static std::optional<cidr> parse(std::string_view text);
    bool contains(const ip_address& a) const;
};

// True when the address belongs to a range no user-supplied link may reach.
bool is_forbidden(const ip_address& a);

class address_policy {
public:
    address_policy() = default;
    // Entries of TAMSA_FETCH_ALLOW; throws std::invalid_argument naming a malformed entry.
    explicit address_policy(const std::vector<std::string>& allow);
    bool permits(const ip_address& a) const;

private:
    std::vector<cidr> m_allow;
};

}  // namespace tamsa::documents
