// The meeting platforms' badges, by platform key; any other key gets a generic meeting icon.
import { Video } from 'lucide-react';
import googleMeetBadge from './assets/google-meet-badge.png';
import teamsBadge from './assets/teams-badge.png';
import zoomBadge from './assets/zoom-badge.png';

/** Each badge with its width per unit of height, so that its box is laid out before it loads. */
const BADGES: Readonly<Record<string, { url: string; aspect: number }>> = {
  zoom: { url: zoomBadge, aspect: 1 },
  google_meet: { url: googleMeetBadge, aspect: 256 / 212 },
  teams: { url: teamsBadge, aspect: 969 / 1024 },
};

export function PlatformLogo({ platform, size = 20 }: { platform: string; size?: number }) {
  const badge = BADGES[platform];
  if (!badge) return <Video size={size} aria-hidden="true" className="platform-logo" />;
  return <img className="platform-logo" src={badge.url} alt="" width={Math.round(size * badge.aspect)} height={size} draggable={false} />;
}
