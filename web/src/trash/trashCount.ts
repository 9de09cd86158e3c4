// How many drawings are in the trash, for the sidebar's "Trash" entry: read
// once shown and again after every change of the drawings.

import { useEffect, useState } from "react";
import { onCanvasUpdated } from "../storage/events";
import { listTrashedCanvases } from "../storage/storage";

export function useTrashCount(): number | null {
  const [count, setCount] = useState<number | null>(null);
  useEffect(() => {
    let alive = true;
    let asked = 0;
    const load = () => {
      const mine = ++asked;
      // A count that cannot be read is left out, not shown as a failure:
      // the Trash page says why when it is opened.
      listTrashedCanvases().then(
        (list) => alive && mine === asked && setCount(list.length),
        () => alive && mine === asked && setCount(null),
      );
    };
    load();
    const stop = onCanvasUpdated(load);
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return count;
}
