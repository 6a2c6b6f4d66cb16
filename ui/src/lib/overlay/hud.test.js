import { describe, expect, it } from 'vitest';
import { ftpPercent, scaleDown, scaleUp, windowSizeFor, zoneSegments } from './hud.js';

describe('overlay figures', () => {
  it('sizes the window for every scale', () => {
    const sizes = [70, 80, 90, 100, 110, 120, 130, 140, 150].map((s) => Object.values(windowSizeFor(s)).join('x'));
    expect(sizes).toEqual(['308x115', '352x130', '396x145', '440x160', '484x175', '528x190', '572x205', '616x220', '660x235']);
  });

  it('steps the scale within 70 to 150', () => {
    expect([scaleDown(100), scaleDown(70), scaleUp(140), scaleUp(150)]).toEqual([90, 70, 150, 150]);
  });

  it('splits the strip by the zones, the last reaching 1.5 of FTP', () => {
    const zones = [0.6, 0.75, 0.88, 0.95, 1.05, 1.2, 9.99].map((max_pct) => ({ name: '', max_pct }));
    expect(zoneSegments(zones).map((s) => +s.share.toFixed(2))).toEqual([0.6, 0.15, 0.13, 0.07, 0.1, 0.15, 0.3]);
    expect(zoneSegments(null)).toEqual([]);
  });

  it('shows the share of FTP only with an FTP', () => {
    expect(ftpPercent(250, 200)).toBe(125);
    expect(ftpPercent(101, 200)).toBe(51);
    expect(ftpPercent(250, 0)).toBeNull();
  });
});
