#pragma once
// Development stand-in for WeChat's QR sign-in page, so the whole WeChat sign-in can be tried on
// one machine. Installed only in dev mode without a real token endpoint.
//   GET  /dev/wechat/qrconnect?appid=&redirect_uri=&state=...  the "QR" page, shown in the frame
//   POST /dev/wechat/scan                                        plays the scan, redirects the frame
#include <memory>

#include "util/clock.hpp"

namespace tamsa::config {
struct settings;
}
namespace tamsa::http {
class router;
}

namespace tamsa::wechat {

class dev_codes;

// The scan hands out its codes from `codes`, stamped with `clock`'s time.
void install_dev_stand_in(http::router& r, const config::settings& s, std::shared_ptr<dev_codes> codes,
                          util::clock clock);

}  // namespace tamsa::wechat
