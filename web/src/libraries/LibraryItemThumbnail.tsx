import { useEffect, useState } from "react";
import { ImageOff, Loader2 } from "lucide-react";
import type { LibraryElement } from "./libraryTypes";
import { useTheme } from "../theme/ThemeStore";
import { cachedThumbnail, queueThumbnailRender, rememberThumbnail, svgDataAddress } from "./thumbnails";
import { useT } from "../i18n/catalogue";

type View = { itemId: string; address?: string; failed?: boolean };

// Drawn the way the app shows now: dark strokes on light, light on dark.
export function LibraryItemThumbnail({ itemId, elements }: { itemId: string; elements: readonly LibraryElement[] }) {
  const { mode } = useTheme();
  const t = useT();
  const key = `${mode}:${itemId}`;
  const [view, setView] = useState<View>(() => ({ itemId, address: cachedThumbnail(key) }));

  useEffect(() => {
    const cached = cachedThumbnail(key);
    if (cached) {
      setView({ itemId, address: cached });
      return;
    }
    setView({ itemId });
    let dropped = false;
    queueThumbnailRender(async () => {
      if (dropped) return;
      const now = cachedThumbnail(key);
      if (now) {
        setView({ itemId, address: now });
        return;
      }
      try {
        const { exportToSvg } = await import("@excalidraw/excalidraw");
        const svg: SVGSVGElement = await exportToSvg({
          elements: elements as never,
          appState: { exportBackground: false, exportWithDarkMode: mode === "dark" },
          files: null,
          exportPadding: 6,
          skipInliningFonts: true,
        });
        if (dropped) return;
        const address = svgDataAddress(svg);
        rememberThumbnail(key, address);
        setView({ itemId, address });
      } catch (error) {
        console.error("Failed to render library item thumbnail:", error);
        if (!dropped) setView({ itemId, failed: true });
      }
    });
    return () => {
      dropped = true;
    };
  }, [itemId, key, mode, elements]);

  const current = view.itemId === itemId ? view : { itemId };
  if (current.address) {
    return (
      <img
        className="skevo-thumbnail"
        src={current.address}
        alt=""
        draggable={false}
        data-item-id={itemId}
      />
    );
  }
  if (current.failed) return <ImageOff size={18} aria-label={t("libraries.noThumbnail")} />;
  return <Loader2 size={18} className="skevo-spin" aria-label={t("libraries.rendering")} />;
}
