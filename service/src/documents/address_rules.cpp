/*
 * Parses IPv4 and IPv6 text into a fixed 16-byte form, matches addresses against CIDR ranges and
 * decides whether a connection may go to an address. cidr::parse builds on ip_address::parse and
 * supplies both the built-in forbidden ranges of is_forbidden and the allow list that
 * address_policy reads when it is constructed. permits consults the allow list first, so an
 * allowed range overrides a forbidden one; with no entries, only the forbidden list decides.
 */
#include "documents/address_rules.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <stdexcept>

namespace tamsa::documents {

std::optional<ip_address> ip_address::parse(std::string_view text) {
    // Brackets are stripped only when something lies between them, so "[::1]" parses as ::1 while
    // "[]" is kept and then fails to parse.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    std::string s{text};
    ip_address a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

std::string ip_address::to_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

std::optional<cidr> cidr::parse(std::string_view text) {
    auto slash = text.find('/');
    auto base = ip_address::parse(text.substr(0, slash));
    if (!base) return std::nullopt;
    const int bits = base->v6 ? 128 : 32;
    int prefix = bits;
    if (slash != std::string_view::npos) {
        auto p = text.substr(slash + 1);
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
        // The prefix must be all digits and no wider than the family: "/" alone, "/8x", "/-1" or
        // "/33" on IPv4 each fail.
        if (p.empty() || ec != std::errc{} || end != p.data() + p.size() || prefix < 0 || prefix > bits)
            return std::nullopt;
    }
    return cidr{*base, prefix};
}

bool cidr::contains(const ip_address& a) const {
    if (a.v6 != base.v6) return false;
    int left = prefix;
    // Whole bytes are compared while 8 or more prefix bits remain, then only the top bits of one
    // last byte. For /10, byte 0 uses 0xff and byte 1 uses 0xff << 6, which is 0xc0. A /0 compares
    // nothing and matches every address of its family.
    for (std::size_t i = 0; left > 0; ++i, left -= 8) {
        std::uint8_t mask = left >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - left));
        if ((a.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
    }
    return true;
}

bool is_forbidden(const ip_address& a) {
    // Built once, on first call; each literal here must parse, because the optional is
    // dereferenced without a check.
    static const std::vector<cidr> ranges = [] {
        std::vector<cidr> out;
        for (const char* r : {
                 "0.0.0.0/8",        // unspecified, "this network"
                 "10.0.0.0/8",       // private
                 "100.64.0.0/10",    // CGNAT
                 "127.0.0.0/8",      // loopback
                 "169.254.0.0/16",   // link-local (cloud metadata lives here)
                 "172.16.0.0/12",    // private
                 "192.0.0.0/24",     // IETF protocol assignments
                 "192.168.0.0/16",   // private
                 "198.18.0.0/15",    // benchmarking
                 "224.0.0.0/4",      // multicast
                 "240.0.0.0/4",      // reserved and broadcast
                 "::/128",           // unspecified
                 "::1/128",          // loopback
                 "::ffff:0:0/96",    // IPv4-mapped: would reach the IPv4 address behind it
                 "64:ff9b::/96",     // NAT64: the same
                 "fc00::/7",         // unique-local
                 "fe80::/10",        // link-local
                 "ff00::/8",         // multicast
             })
            out.push_back(*cidr::parse(r));
        return out;
    }();
    for (const auto& r : ranges)
        if (r.contains(a)) return true;
    return false;
}

address_policy::address_policy(const std::vector<std::string>& allow) {
    for (const auto& entry : allow) {
        auto c = cidr::parse(entry);
        if (!c) throw std::invalid_argument("TAMSA_FETCH_ALLOW has a malformed entry: \"" + entry + "\"");
        m_allow.push_back(*c);
    }
}

bool address_policy::permits(const ip_address& a) const {
    for (const auto& c : m_allow)
        if (c.contains(a)) return true;
    return !is_forbidden(a);
}

}  // namespace tamsa::documents
