import { useEffect, useReducer } from "react";
import { FileText } from "lucide-react";
import { cachedPreview, onPreviewsChanged, requestPreview } from "../storage/previews";
import type { Canvas } from "../storage/storage";

// A drawing's preview, asked for when it is first shown; a drawing with
// nothing to show (or no preview yet) shows a plain placeholder.
export function Preview({ canvas, small = false }: { canvas: Canvas; small?: boolean }) {
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onPreviewsChanged(refresh), []);
  useEffect(() => {
    requestPreview(canvas.id, canvas.updatedAt, canvas.hasPreview === false);
  }, [canvas.id, canvas.updatedAt, canvas.hasPreview]);
  const image = cachedPreview(canvas.id, canvas.updatedAt);
  return (
    <div className={small ? "skevo-preview skevo-preview-small" : "skevo-preview"} data-testid="preview">
      {image ? <img src={image} alt="" draggable={false} /> : <FileText size={small ? 14 : 28} color="var(--color-icon-secondary)" />}
    </div>
  );
}
