#pragma once

namespace tamsa::platform {

// Picks how the web engine draws, before its first use. WebKitGTK's DMA-BUF renderer draws
// through a GPU render node; on a machine without one (virtual machines, remote desktops, a
// virtual display) it falls back to software GL and copies every frame, which held the chat
// page's first frames back by seconds and cost about 150 MB. There the engine's direct path is
// used instead. A value the user set in the environment stands.
void choose_renderer();

} // namespace tamsa::platform
