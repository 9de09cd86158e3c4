// One figure of a benchmark for bench/speed.mjs: with SKEVO_BENCH_ROWS set,
// a JSON line appended to that file (the row's name, the figure, its
// reference, the unit and the goal as a ratio).
import { appendFileSync } from "node:fs";

export function benchRow(row, value, reference, unit, goal) {
  const file = process.env.SKEVO_BENCH_ROWS;
  if (file) appendFileSync(file, `${JSON.stringify({ row, value, reference, unit, goal })}\n`);
}
