import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { DoubleControl } from "../src/control-client.js";
import { startServiceDouble } from "../src/server.js";
import { ALICE, TWO_USERS, backendClient } from "./support.js";

// Where each sign-in button of the application sends the browser.
const SIGN_IN_PAGES = [
  { button: "sign up with e-mail", path: "/signup/?desktop=1", scheme: "open-app" },
  { button: "I already have an account", path: "/login/?desktop=1&next=%2Fopen-app%2F", scheme: "open-app" },
  { button: "Google", path: "/auth/v1/authorize?provider=google&code_challenge=c&code_challenge_method=plain", scheme: "auth" },
];

const handed: string[] = [];
let refuse = false;
const double = await startServiceDouble({
  clock: "manual",
  onInternalError: (error) => { throw error; },
  openLinks: async (link) => {
    if (refuse) throw new Error("mervalo could not take the link: no instance");
    handed.push(link);
  },
});
const plain = await startServiceDouble({ clock: "manual" });
const controls = [new DoubleControl(double.url), new DoubleControl(plain.url)];

describe("the website's sign-in pages and the hand-off of links", () => {
  after(() => Promise.all([double.close(), plain.close()]));

  for (const { button, path, scheme } of SIGN_IN_PAGES) {
    it(`${button}: the link goes to the application, or the browser is sent to it`, async () => {
      await Promise.all(controls.map((control) => control.reset(TWO_USERS)));
      handed.length = 0;
      refuse = false;

      const page = await fetch(double.url + path, { redirect: "manual" });
      assert.equal(page.status, 200);
      assert.equal(handed.length, 1);
      assert.ok(handed[0]!.startsWith(`mervalo://${scheme}`), handed[0]);

      const sent = await fetch(plain.url + path, { redirect: "manual" });
      assert.equal(sent.status, 302);
      assert.ok(sent.headers.get("location")?.startsWith(`mervalo://${scheme}`));

      refuse = true;
      const failed = await fetch(double.url + path, { redirect: "manual" });
      assert.equal(failed.status, 502);
      assert.match(await failed.text(), /no instance/);
    });
  }

  it("the website's link carries a session of the first account that the client library takes", async () => {
    await controls[0]!.reset(TWO_USERS);
    handed.length = 0;
    refuse = false;
    await fetch(`${double.url}/signup/?desktop=1`);
    const tokens = new URLSearchParams(new URL(handed[0]!).hash.slice(1));
    const client = backendClient(double);
    const { data, error } = await client.auth.setSession({
      access_token: tokens.get("access_token") ?? "",
      refresh_token: tokens.get("refresh_token") ?? "",
    });
    assert.equal(error, null);
    assert.equal(data.user?.email, ALICE);
  });
});
