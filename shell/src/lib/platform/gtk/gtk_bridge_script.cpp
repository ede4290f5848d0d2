#include "gtk_bridge_script.hpp"

namespace tamsa::platform {

// Runs in an isolated world, so page scripts (and frames of other origins) cannot reach the
// message handler. The page's modules talk to it through two DOM events carrying JSON text:
// a call is accepted by cancelling it, which is how the page knows it runs inside the shell.
const char* const bridge_script = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tamsa_bridge;
  if (!handler || window.top !== window) return;
  const CALL = '__tamsa_bridge_call';
  const REPLY = '__tamsa_bridge_reply';
  const post = (cmd, args) => handler.postMessage(JSON.stringify({ cmd, args: args ?? {} })).then((text) => JSON.parse(text));

  document.addEventListener(CALL, (event) => {
    let request;
    try { request = JSON.parse(event.detail); } catch { return; }
    if (!request || typeof request.id !== 'number' || typeof request.cmd !== 'string') return;
    event.preventDefault();
    const answer = (envelope) => document.dispatchEvent(
      new CustomEvent(REPLY, { detail: JSON.stringify(Object.assign({ id: request.id }, envelope)) }));
    post(request.cmd, request.args).then(answer, (error) => answer({ ok: false, error: String((error && error.message) || error) }));
  });

  // Drag region: a press on an element that itself carries data-drag-region moves the window
  // once the pointer moves with the left button held; a double click toggles maximize.
  const isDragRegion = (target) => target instanceof Element && target.hasAttribute('data-drag-region');
  let pressed = false;
  document.addEventListener('mousedown', (event) => {
    pressed = event.button === 0 && isDragRegion(event.target);
  }, true);
  document.addEventListener('mousemove', (event) => {
    if (!pressed || (event.buttons & 1) === 0) return;
    pressed = false;
    post('window.start_dragging').catch(() => {});
  }, true);
  document.addEventListener('mouseup', () => { pressed = false; }, true);
  document.addEventListener('dblclick', (event) => {
    if (event.button === 0 && isDragRegion(event.target)) post('window.internal_toggle_maximize').catch(() => {});
  }, true);
})();
)JS";

} // namespace tamsa::platform
