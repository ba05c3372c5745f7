// HS256 tokens, the form of the back end's access tokens.
import { createHmac, timingSafeEqual } from "node:crypto";

export interface AccessClaims {
  sub: string;
  email: string | null;
  session_id: string;
  iat: number;
  exp: number;
  aud: "authenticated";
  role: "authenticated";
}

const base64url = (data: Buffer | string): string => Buffer.from(data).toString("base64url");

export function signJwt(claims: AccessClaims, secret: string): string {
  const header = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const payload = base64url(JSON.stringify(claims));
  const signature = createHmac("sha256", secret).update(`${header}.${payload}`).digest("base64url");
  return `${header}.${payload}.${signature}`;
}

/** The claims of a token signed with `secret`, or undefined when it is malformed or forged. Expiry is the caller's check. */
export function verifyJwt(token: string, secret: string): AccessClaims | undefined {
  const parts = token.split(".");
  if (parts.length !== 3) return undefined;
  const [header, payload, signature] = parts as [string, string, string];
  const expected = createHmac("sha256", secret).update(`${header}.${payload}`).digest();
  const given = Buffer.from(signature, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return undefined;
  try {
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString("utf8")) as AccessClaims;
    return typeof claims.sub === "string" && typeof claims.exp === "number" ? claims : undefined;
  } catch {
    return undefined;
  }
}
