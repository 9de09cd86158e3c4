// A menu or dialog drawn only once it is first asked for: on a page with
// many of them, closed ones cost more to draw than what they belong to. It
// is drawn closed, then opened a moment later, as one that was there all
// along opens: its focus goes in, and comes back to where it was as it
// closes.

import { useEffect, useState } from "react";

export function useDrawnWhenAsked(asked: boolean): { drawn: boolean; open: boolean } {
  const [drawn, setDrawn] = useState(false);
  const [ready, setReady] = useState(false);
  if (asked && !drawn) setDrawn(true);
  useEffect(() => {
    if (drawn) setReady(true);
  }, [drawn]);
  return { drawn, open: asked && ready };
}
