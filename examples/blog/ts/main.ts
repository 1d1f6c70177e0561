// Marks the navigation link of the current section, so readers see where they are.
function markCurrent(nav: Element, path: string): void {
  let best: HTMLAnchorElement | null = null;
  for (const link of Array.from(nav.querySelectorAll<HTMLAnchorElement>("a"))) {
    const href = link.getAttribute("href") ?? "";
    if (path.startsWith(href) && (best === null || href.length > (best.getAttribute("href") ?? "").length)) {
      best = link;
    }
  }
  best?.setAttribute("aria-current", "page");
}

const nav = document.querySelector(".site-nav");
if (nav) markCurrent(nav, window.location.pathname);
