// How well each text of a locator reads, as WCAG reckons it: the relative luminance ratio of its
// colour (with its own alpha and the opacity of it and of its ancestors) blended over the nearest
// opaque background beneath it. Also whether the text is cut (it needs more room than its box).
// Returns one { text, ratio, cut } per element.
export function textReadings(locator) {
  return locator.evaluateAll((elements) => {
    const pixel = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    // Any CSS colour as [r, g, b, a] with channels 0-255 and a 0-1, as the engine resolves it.
    const rgba = (colour) => {
      pixel.clearRect(0, 0, 1, 1);
      pixel.fillStyle = colour;
      pixel.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = pixel.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = ([r, g, b, a], [br, bg, bb]) => [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)];
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((c) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    return elements.map((e) => {
      const [r, g, b, a] = rgba(getComputedStyle(e).color);
      let alpha = a;
      let background = [255, 255, 255];
      for (let node = e; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        alpha *= Number(style.opacity);
        const fill = rgba(style.backgroundColor);
        if (fill[3] === 1) {
          background = fill.slice(0, 3);
          break;
        }
      }
      const text = luminance(over([r, g, b, alpha], background));
      const ground = luminance(background);
      const ratio = (Math.max(text, ground) + 0.05) / (Math.min(text, ground) + 0.05);
      const cut = e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight;
      return { text: e.textContent.trim(), ratio: Math.round(ratio * 100) / 100, cut };
    });
  });
}
