/**
 * Model icon key to inline SVG. Our own simple marks; each is 1024 units square and carries
 * the class `mo_icon` so that the pages size them with one rule.
 */

const svg = (body: string) =>
  `<svg class="mo_icon" viewBox="0 0 1024 1024" xmlns="http://www.w3.org/2000/svg" width="1em" height="1em">${body}</svg>`

// A six-lobed knot drawn as three rotated rounded bars.
const knot = (stroke: string) =>
  [0, 60, 120]
    .map((a) => `<rect x="432" y="232" width="160" height="560" rx="80" fill="none" stroke="${stroke}" stroke-width="56" transform="rotate(${a} 512 512)"/>`)
    .join('')

export const modelIcons: Record<string, string> = {
  gpt1: svg(`<circle cx="512" cy="512" r="512" fill="#8e5cf7"/><g transform="translate(102 102) scale(0.8)">${knot('#fff')}</g>`),
  gpt2: svg(`<rect width="1024" height="1024" rx="224" fill="#10a37f"/><g transform="translate(102 102) scale(0.8)">${knot('#fff')}</g>`),
  gpt3: svg(knot('#2f6bff')),
  deepseek: svg(
    `<path d="M96 560c0-180 170-330 400-330 150 0 250 60 330 150l120-60-40 150c20 40 22 80 8 120-60 170-250 230-430 230-220 0-388-110-388-260z" fill="#4d6bfe"/>` +
      `<circle cx="700" cy="470" r="40" fill="#fff"/><path d="M250 640c120 60 260 60 380 0" stroke="#fff" stroke-width="40" fill="none" stroke-linecap="round"/>`,
  ),
  glm: svg(
    `<g fill="none" stroke-width="72"><circle cx="372" cy="420" r="220" stroke="#3859ff"/><circle cx="652" cy="420" r="220" stroke="#6f8cff"/><circle cx="512" cy="650" r="220" stroke="#1b2e8c"/></g>`,
  ),
  qwen: svg(
    `<path d="M512 80l374 216v432L512 944 138 728V296z" fill="#615ced"/><path d="M512 300l184 106v212L512 724 328 618V406z" fill="#fff"/><path d="M512 420l80 46v92l-80 46-80-46v-92z" fill="#615ced"/>`,
  ),
  doubao: svg(
    `<ellipse cx="512" cy="560" rx="400" ry="340" fill="#3ec1d3"/><ellipse cx="400" cy="520" rx="44" ry="64" fill="#fff"/><ellipse cx="624" cy="520" rx="44" ry="64" fill="#fff"/><path d="M380 250c40-90 220-90 264 0" stroke="#1e7f8c" stroke-width="48" fill="none" stroke-linecap="round"/>`,
  ),
  vx_hub: svg(
    `<rect x="120" y="380" width="120" height="400" rx="60" fill="#5c69ff"/><rect x="452" y="240" width="120" height="540" rx="60" fill="#5c69ff"/><rect x="784" y="460" width="120" height="320" rx="60" fill="#5c69ff"/>` +
      `<circle cx="180" cy="260" r="60" fill="#f25c05"/><circle cx="512" cy="120" r="60" fill="#f25c05"/><circle cx="844" cy="340" r="60" fill="#f25c05"/>`,
  ),
  wenxin: svg(
    `<path d="M512 120c120 160 300 200 300 420 0 200-140 340-300 340S212 740 212 540c0-220 180-260 300-420z" fill="#2468f2"/><path d="M512 420c60 80 140 110 140 210 0 90-60 150-140 150s-140-60-140-150c0-100 80-130 140-210z" fill="#fff"/>`,
  ),
  xinhuo: svg(
    `<path d="M540 80c40 180 300 280 300 520 0 190-150 344-328 344S184 790 184 600c0-160 110-230 150-340 60 90 70 160 60 220 90-60 170-200 146-400z" fill="#e8452c"/><path d="M520 560c20 90 150 120 150 240 0 70-70 120-158 120s-150-50-150-130c0-80 80-120 158-230z" fill="#ffb02e"/>`,
  ),
  google: svg(
    `<circle cx="512" cy="512" r="380" fill="none" stroke="#4285f4" stroke-width="150" stroke-dasharray="600 2400"/>` +
      `<circle cx="512" cy="512" r="380" fill="none" stroke="#34a853" stroke-width="150" stroke-dasharray="0 600 600 1800"/>` +
      `<circle cx="512" cy="512" r="380" fill="none" stroke="#fbbc05" stroke-width="150" stroke-dasharray="0 1200 600 1200"/>` +
      `<circle cx="512" cy="512" r="380" fill="none" stroke="#ea4335" stroke-width="150" stroke-dasharray="0 1800 600"/>`,
  ),
  hunyuan: svg(
    `<circle cx="512" cy="512" r="420" fill="#0052d9"/><path d="M512 92a420 420 0 0 1 0 840 210 210 0 0 1 0-420 210 210 0 0 0 0-420z" fill="#00a3ff"/><circle cx="512" cy="302" r="70" fill="#00a3ff"/><circle cx="512" cy="722" r="70" fill="#0052d9"/>`,
  ),
  claude: svg(
    Array.from({ length: 12 }, (_, i) => `<rect x="482" y="90" width="60" height="360" rx="30" fill="#d97757" transform="rotate(${i * 30} 512 512)"/>`).join(''),
  ),
  moonshot: svg(`<circle cx="512" cy="512" r="420" fill="#16191e"/><path d="M600 220a300 300 0 1 0 220 420 240 240 0 1 1-220-420z" fill="#fff"/>`),
}
