// The contrast of every text of a part of the page against what is behind
// it, from the computed styles: the colour over the nearest backgrounds,
// each blended down to the page's, with the opacity of the element and its
// ancestors. Line numbers drawn by ::before (.riga) are measured too.
// Controls marked disabled are left out (inactive controls have no contrast
// requirement), and so are the SVG and the texts only for screen readers.
'use strict';

// [{ what, color, ratio, exact }] for each element under `selector` with
// text of its own: ratio to two decimals, exact as computed.
function contrasts(p, selector) {
  return p.page.evaluate((selector) => {
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (m === null) return [0, 0, 0, 0];
      const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    };
    const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
    const background = (e) => {
      const layers = [];
      for (let n = e; n !== null; n = n.parentElement) {
        const c = parse(getComputedStyle(n).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] === 1) break;
      }
      let bg = [255, 255, 255];
      for (const c of layers.reverse()) bg = over(c, bg);
      return bg;
    };
    const opacity = (e) => {
      let o = 1;
      for (let n = e; n !== null; n = n.parentElement) o *= Number(getComputedStyle(n).opacity);
      return o;
    };
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (fg, bg) => {
      const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
      return (a + 0.05) / (b + 0.05);
    };
    const out = [];
    const measure = (e, style, what) => {
      const bg = background(e);
      const c = parse(style.color);
      const fg = over([c[0], c[1], c[2], c[3] * opacity(e)], bg);
      const exact = ratio(fg, bg);
      out.push({ what, color: style.color, ratio: Math.round(exact * 100) / 100, exact });
    };
    for (const e of document.querySelectorAll(selector)) {
      if (e.closest('[aria-disabled="true"], :disabled') !== null || e.closest('svg') !== null) continue;
      const style = getComputedStyle(e);
      if (style.display === 'none' || style.visibility === 'hidden' || e.closest('.per-lettori') !== null) continue;
      const own = [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
      if (own) measure(e, style, `${e.tagName.toLowerCase()}#${e.id}.${[...e.classList].join('.')} «${e.textContent.trim().slice(0, 30)}»`);
      if (e.classList.contains('riga')) {
        measure(e, getComputedStyle(e, '::before'), `line number of ${e.id}${e.classList.contains('corrente') ? ' (marked)' : ''}`);
      }
    }
    return out;
  }, selector);
}

module.exports = { contrasts };
