import { useState } from "react";
import { Library } from "lucide-react";
import { resolveLibraryUrl } from "./libraryClient";

// A library's preview image, shown whole; a preview that is missing or does
// not load shows a plain placeholder instead of a broken image.
export function LibraryPreview({ src, alt, width, height }: { src?: string | null; alt: string; width: number; height: number }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed) {
    return (
      <div className="skevo-library-preview-empty" style={{ width, height }} role="img" aria-label={alt}>
        <Library size={16} />
      </div>
    );
  }
  return (
    <img
      className="skevo-library-preview"
      src={resolveLibraryUrl(src)}
      alt={alt}
      width={width}
      height={height}
      loading="lazy"
      onError={() => setFailed(true)}
    />
  );
}
