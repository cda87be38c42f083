// Geometry of the progress ring filled like a glass of water.

export function shown_percentage(percent: unknown): number {
  if (typeof percent !== 'number' || Number.isNaN(percent)) return 0;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

export interface WaterGeometry {
  centre: number;
  radius: number;
  surface: number;
  waveRx: number;
  waveRy: number;
  hasWater: boolean;
  hasWaves: boolean;
}

export function water_geometry(percentage: number, size: number): WaterGeometry {
  const centre = size / 2;
  const radius = size / 2 - 1.5;
  return {
    centre,
    radius,
    surface: centre + radius - (2 * radius * percentage) / 100,
    waveRx: 0.78 * size,
    waveRy: Math.max(1.2, 0.05 * size),
    hasWater: percentage > 0,
    hasWaves: percentage > 0 && percentage < 100,
  };
}
