// Embedded web content in a drawing. The editor shows some providers (posts
// on X, Reddit threads, GitHub gists) as a document written into the frame
// itself, and such a frame shares the page's own origin: the provider's
// widget script would run with the app's powers. Those are shown as a card
// with the provider's name and the address instead, opened in the system's
// browser; every other embed is a frame of its own site.

import type { ReactElement } from "react";
import { useT } from "../i18n/catalogue";

// Providers the editor would write into a same-origin frame, by host name
// (without "www.").
const DOCUMENT_PROVIDERS: Record<string, string> = {
  "x.com": "X",
  "twitter.com": "X",
  "reddit.com": "Reddit",
  "gist.github.com": "GitHub Gist",
};

// The provider name of a link that must be shown as a card, or null.
export function cardProvider(link: unknown): string | null {
  if (typeof link !== "string" || link.trim() === "") return null;
  const text = /^[a-z][a-z0-9+.-]*:/i.test(link.trim()) ? link.trim() : `https://${link.trim()}`;
  let host: string;
  try {
    host = new URL(text).hostname.toLowerCase();
  } catch {
    return null;
  }
  const bare = host.replace(/^www\./, "").replace(/^(old|new|np)\.reddit\.com$/, "reddit.com");
  return DOCUMENT_PROVIDERS[bare] ?? (bare.endsWith(".reddit.com") ? "Reddit" : null);
}

// Only web addresses become a link the user can follow.
function webAddress(link: string): string | null {
  const text = /^[a-z][a-z0-9+.-]*:/i.test(link) ? link : `https://${link}`;
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

export function EmbedCard({ provider, link }: { provider: string; link: string }): ReactElement {
  const address = webAddress(link);
  const t = useT();
  return (
    <div className="skevo-embed-card" data-testid="embed-card">
      <strong>{provider}</strong>
      {address ? (
        <a href={address} target="_blank" rel="noopener noreferrer">
          {address}
        </a>
      ) : (
        <span>{link}</span>
      )}
      <small>{t("editor.opensInBrowser")}</small>
    </div>
  );
}

// The editor's `renderEmbeddable`: a card for the providers above, and
// nothing (the editor's own frame) for the rest.
export function renderEmbeddable(element: { link?: unknown }): ReactElement | null {
  const provider = cardProvider(element.link);
  if (!provider) return null;
  return <EmbedCard provider={provider} link={String(element.link)} />;
}
