// The meeting platforms' badges, by platform key; any other key gets a generic meeting icon.
import { Video } from 'lucide-react';
import googleMeetBadge from './assets/google-meet-badge.png';
import teamsBadge from './assets/teams-badge.png';
import zoomBadge from './assets/zoom-badge.png';

const BADGES: Readonly<Record<string, string>> = {
  zoom: zoomBadge,
  google_meet: googleMeetBadge,
  teams: teamsBadge,
};

export function PlatformLogo({ platform, size = 20 }: { platform: string; size?: number }) {
  const badge = BADGES[platform];
  if (!badge) return <Video size={size} aria-hidden="true" className="platform-logo" />;
  return <img className="platform-logo" src={badge} alt="" height={size} style={{ height: size, width: 'auto' }} draggable={false} />;
}
