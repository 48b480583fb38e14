// The full-window preview viewer: steps through the previewable files of a pane (wrapping), loads
// each through the "zavmedia" scheme and, after one load error, the local media server.
import { useEffect, useRef, useState } from "react";
import { Icon } from "./Icon";

import { sizeText } from "../format";
import { mediaKey, mediaKind, schemeUrl, serverUrl, type ViewerItem } from "./media";
import { appStore, useApp } from "./useApp";
import "./viewer.css";

function Media({ item }: { item: ViewerItem }) {
  const key = mediaKey(item);
  const kind = mediaKind(item.name);
  const [url, setUrl] = useState(() => schemeUrl(key));
  const [fellBack, setFellBack] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [actual, setActual] = useState(false);

  const onError = () => {
    if (fellBack) {
      setFailed(true);
      return;
    }
    setFellBack(true);
    void serverUrl(key).then(setUrl);
  };
  const onLoaded = () => setLoaded(true);

  if (failed) {
    return (
      <div className="viewer-error" role="alert">
        <Icon name="warning" size={28} />
        <p>This file can’t be previewed here.</p>
        <p className="muted">
          {kind === "video"
            ? "The video format may not be supported by this computer’s built-in player. Download it to open it in another app."
            : "It may be damaged, too large, or the connection was lost. Download it to open it in another app."}
        </p>
      </div>
    );
  }
  return (
    <>
      {!loaded && <div className="spinner" role="status" aria-label="Loading preview" />}
      {kind === "image" && (
        <img
          className={actual ? "viewer-media actual" : "viewer-media"}
          src={url}
          alt={item.name}
          draggable={false}
          title={actual ? "Click to fit to the window" : "Click for actual size"}
          onLoad={onLoaded}
          onError={onError}
          onClick={(e) => {
            e.stopPropagation();
            setActual((a) => !a);
          }}
        />
      )}
      {kind === "video" && (
        <video
          className="viewer-media"
          src={url}
          controls
          autoPlay
          playsInline
          onLoadedData={onLoaded}
          onCanPlay={onLoaded}
          onError={onError}
          onClick={(e) => e.stopPropagation()}
        />
      )}
      {kind === "audio" && (
        <div className="viewer-audio" onClick={(e) => e.stopPropagation()}>
          <Icon name="file" size={40} />
          <audio src={url} controls autoPlay onLoadedData={onLoaded} onCanPlay={onLoaded} onError={onError} />
        </div>
      )}
    </>
  );
}

export function PreviewViewer() {
  const viewer = useApp((s) => s.viewer);
  const layer = useRef<HTMLDivElement>(null);
  const touch = useRef<{ x: number; y: number } | null>(null);
  const open = viewer !== null;

  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    layer.current?.focus();
    return () => before?.focus?.();
  }, [open]);

  if (!viewer || viewer.items.length === 0) return null;
  const { items, index } = viewer;
  const item = items[Math.min(index, items.length - 1)];
  const many = items.length > 1;
  const s = appStore.getState();
  const step = (by: number) => s.openViewer(items, (index + by + items.length) % items.length);

  const onKey = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") s.closeViewer();
    else if (e.key === " ") {
      if (!(e.target instanceof HTMLVideoElement)) s.closeViewer();
      else return;
    } else if (many && (e.key === "ArrowRight" || e.key === "ArrowDown")) step(1);
    else if (many && (e.key === "ArrowLeft" || e.key === "ArrowUp")) step(-1);
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div
      ref={layer}
      className="viewer"
      role="dialog"
      aria-modal="true"
      aria-label={`Preview of ${item.name}`}
      tabIndex={-1}
      onKeyDown={onKey}
      onTouchStart={(e) => (touch.current = { x: e.touches[0].clientX, y: e.touches[0].clientY })}
      onTouchEnd={(e) => {
        const from = touch.current;
        touch.current = null;
        if (!from || !many) return;
        const dx = e.changedTouches[0].clientX - from.x;
        const dy = e.changedTouches[0].clientY - from.y;
        if (Math.abs(dx) > 60 && Math.abs(dx) > Math.abs(dy)) step(dx < 0 ? 1 : -1);
      }}
    >
      <div className="viewer-bar">
        <span className="viewer-name" title={item.path}>
          {item.name}
        </span>
        <span className="viewer-info" data-field="viewer-position">
          {sizeText(item.size)}
          {many ? ` · ${index + 1} of ${items.length}` : ""}
        </span>
        <button type="button" aria-label="Close preview" title="Close (Esc)" onClick={() => s.closeViewer()}>
          <Icon name="close" />
        </button>
      </div>
      <div className="viewer-stage" onClick={() => s.closeViewer()}>
        {many && (
          <button
            type="button"
            className="viewer-step"
            aria-label="Previous file"
            title="Previous (←)"
            onClick={(e) => {
              e.stopPropagation();
              step(-1);
            }}
          >
            ‹
          </button>
        )}
        <Media key={mediaKey(item)} item={item} />
        {many && (
          <button
            type="button"
            className="viewer-step"
            aria-label="Next file"
            title="Next (→)"
            onClick={(e) => {
              e.stopPropagation();
              step(1);
            }}
          >
            ›
          </button>
        )}
      </div>
    </div>
  );
}
