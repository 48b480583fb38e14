// The small preview of a picture or video shown while the pointer rests on its row (desktop): the
// same address rules as the viewer; a final load error removes it. Hidden from assistive technology.
import { useState } from "react";

import { hoverBox, mediaKey, mediaKind, schemeUrl, serverUrl, type ViewerItem } from "./media";

export function HoverPreview({ item, x, y }: { item: ViewerItem; x: number; y: number }) {
  const key = mediaKey(item);
  const [url, setUrl] = useState(() => schemeUrl(key));
  const [fellBack, setFellBack] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [gone, setGone] = useState(false);
  if (gone) return null;
  const onError = () => {
    if (fellBack) return setGone(true);
    setFellBack(true);
    void serverUrl(key).then(setUrl);
  };
  const { left, top } = hoverBox(x, y, window.innerWidth, window.innerHeight);
  return (
    <div className="hover-preview" aria-hidden="true" style={{ left, top }}>
      {!loaded && <div className="spinner small" />}
      {mediaKind(item.name) === "video" ? (
        <video src={url} muted loop autoPlay playsInline onLoadedData={() => setLoaded(true)} onError={onError} />
      ) : (
        <img src={url} alt="" draggable={false} onLoad={() => setLoaded(true)} onError={onError} />
      )}
    </div>
  );
}
