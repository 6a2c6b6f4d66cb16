// What a rider would see as a broken layout, read from the page's element boxes: the page scrolls
// sideways, a text is cut off (unless it ends in an ellipsis and names itself in a title or a
// tooltip), a text runs into another text or control, or a text needs a colour-emoji font (which a
// desktop may lack: then it is an empty box). Layers drawn above the page on purpose (toasts, tooltips, dialogs:
// fixed boxes) are left out. Returns one line per fault.
export function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const describe = (e) => {
      const text = e.textContent.replace(/\s+/g, ' ').trim().slice(0, 40);
      const cls = typeof e.className === 'string' && e.className ? `.${e.className.trim().split(/\s+/).join('.')}` : '';
      return `<${e.tagName.toLowerCase()}${cls}> "${text}"`;
    };
    const root = document.scrollingElement ?? document.documentElement;
    if (root.scrollWidth > root.clientWidth) faults.push(`the page scrolls sideways: ${root.scrollWidth} > ${root.clientWidth}`);

    const inFixedLayer = (e) => {
      for (let a = e; a; a = a.parentElement) if (getComputedStyle(a).position === 'fixed') return true;
      return false;
    };
    const shown = (e) => e.checkVisibility({ opacityProperty: true, visibilityProperty: true }) && !inFixedLayer(e);
    const all = [...document.body.querySelectorAll('*')].filter((e) => !(e instanceof SVGElement) && shown(e));

    for (const e of all) {
      const style = getComputedStyle(e);
      if (['auto', 'scroll'].includes(style.overflowX) && e.scrollWidth > e.clientWidth + 1) {
        faults.push(`scrolls sideways: ${describe(e)} ${e.scrollWidth} > ${e.clientWidth}`);
      }
    }

    // A text's own lines, as the ink lies: the range over its direct text nodes.
    const ownText = (e) => [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    // An ellipsized text shows no more than its own box.
    const inkOf = (e, ellipsized = false) => {
      if (ellipsized) return e.getBoundingClientRect();
      const rects = ownText(e).flatMap((n) => {
        const range = document.createRange();
        range.selectNodeContents(n);
        return [...range.getClientRects()];
      });
      if (rects.length === 0) return null;
      return {
        left: Math.min(...rects.map((r) => r.left)),
        right: Math.max(...rects.map((r) => r.right)),
        top: Math.min(...rects.map((r) => r.top)),
        bottom: Math.max(...rects.map((r) => r.bottom))
      };
    };
    // The whole text is read in a title, or in the tooltip of the element it stands in.
    const ellipsizedOf = (e) =>
      getComputedStyle(e).textOverflow === 'ellipsis' && (Boolean(e.closest('[title]')?.title) || Boolean(e.closest('[data-tooltip]')));
    const texts = all.filter((e) => ownText(e).length > 0 && !['OPTION', 'OPTGROUP', 'SCRIPT', 'STYLE'].includes(e.tagName));
    const controls = all.filter((e) => ['BUTTON', 'SELECT', 'INPUT'].includes(e.tagName));

    // The box that clips an element: its nearest ancestor that does not let overflow show, or the
    // window.
    const clipOf = (e) => {
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
          return { box: a.getBoundingClientRect(), scrollsDown: ['auto', 'scroll'].includes(s.overflowY) };
        }
      }
      return { box: { left: 0, top: 0, right: innerWidth, bottom: innerHeight }, scrollsDown: false };
    };

    for (const e of texts) {
      const emoji = ownText(e).map((n) => n.textContent.match(/\p{Emoji_Presentation}/u)?.[0]).find(Boolean);
      if (emoji) faults.push(`needs a colour-emoji font: ${describe(e)} (${emoji})`);
      const style = getComputedStyle(e);
      const ellipsized = ellipsizedOf(e);
      if (style.display !== 'inline' && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1 && !ellipsized) {
        faults.push(`text cut: ${describe(e)} needs ${e.scrollWidth}px, has ${e.clientWidth}px`);
        continue;
      }
      const ink = inkOf(e, ellipsized);
      const { box, scrollsDown } = clipOf(e);
      const outside =
        ink.left < box.left - 1 || ink.right > box.right + 1 || (!scrollsDown && (ink.top < box.top - 1 || ink.bottom > box.bottom + 1));
      if (outside && !ellipsized) faults.push(`text outside its frame: ${describe(e)}`);
    }

    // What the ancestors that clip an element leave of its rectangle (a text scrolled out of its
    // panel lies under the footer only on paper).
    const seen = (e, rect) => {
      let r = { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        const st = getComputedStyle(a);
        if (st.overflowX === 'visible' && st.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        r = { left: Math.max(r.left, c.left), right: Math.min(r.right, c.right), top: Math.max(r.top, c.top), bottom: Math.min(r.bottom, c.bottom) };
      }
      return r;
    };
    const related = (a, b) => a.contains(b) || b.contains(a);
    const boxOf = (e) => seen(e, e.getBoundingClientRect());
    const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
    const others = [...new Set([...texts, ...controls])];
    for (const e of texts) {
      const ink = seen(e, inkOf(e, ellipsizedOf(e)));
      for (const o of others) {
        if (o === e || related(o, e)) continue;
        const target = texts.includes(o) && !controls.includes(o) ? seen(o, inkOf(o, ellipsizedOf(o))) : boxOf(o);
        if (overlap(ink, target)) faults.push(`overlap: ${describe(e)} runs into ${describe(o)}`);
      }
    }
    return [...new Set(faults)];
  });
}
