// Starts the double for a local run: `node dist/tools/service-double/src/main.js --port 54321
// --seed dev`. With `--state-dir DIR` it keeps its world there between runs, and the seed only fills
// a new folder; with `--open-links-with PROGRAM` the sign-ins hand their links to PROGRAM instead of
// the browser.
import { parseArgs } from "node:util";
import { startServiceDouble } from "./server.js";
import { DEV_USER_EMAIL } from "./seed.js";
import { handOffTo } from "./website.js";

const { values } = parseArgs({
  options: {
    port: { type: "string", default: "54321" },
    seed: { type: "string", default: "dev" },
    clock: { type: "string", default: "real" },
    "stage-ms": { type: "string" },
    "ota-dir": { type: "string" },
    "state-dir": { type: "string" },
    "open-links-with": { type: "string" },
  },
});

const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`--port must be a port number, not ${values.port}`);
if (values.seed !== "dev" && values.seed !== "none") throw new Error('--seed must be "dev" or "none"');
if (values.clock !== "real" && values.clock !== "manual") throw new Error('--clock must be "real" or "manual"');
const stageMs = values["stage-ms"] === undefined ? undefined : Number(values["stage-ms"]);

const double = await startServiceDouble({
  port,
  seed: values.seed,
  clock: values.clock,
  config: stageMs === undefined ? {} : { stageMs },
  otaFolder: values["ota-dir"],
  stateFolder: values["state-dir"],
  openLinks: values["open-links-with"] === undefined ? undefined : handOffTo(values["open-links-with"]),
});

console.log(`service double listening on ${double.url}`);
console.log(`  API_BASE_URL=${double.url}`);
console.log(`  SUPABASE_URL=${double.url}`);
console.log(`  SUPABASE_ANON_KEY=${double.anonKey}`);
if (values["state-dir"]) console.log(`  world kept in ${values["state-dir"]}`);
if (values.seed === "dev") console.log(`  signed-in user for the sign-in pages: ${DEV_USER_EMAIL}`);

const stop = () => {
  double.close().then(() => process.exit(0), () => process.exit(1));
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
