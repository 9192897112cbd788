// A small HTTP server that answers with the time.
import http from "node:http";

const PORT = process.env.PORT ?? 8080;
const handler = (req, res) => {
  const now = new Date();
  res.writeHead(200, { "Content-Type": "application/json" });
  res.end(JSON.stringify({ time: now.toISOString(), path: req.url }));
};

class Counter {
  #count = 0;
  constructor(name) {
    this.name = name;
  }
  increment(by = 1) {
    this.#count += by;
    return this.#count;
  }
  get value() {
    return this.#count;
  }
}

const routes = {
  run: function () { return 1; },
  stop: () => 0,
  status: "idle",
};

const counter = new Counter("requests");
obj.onDone = null;
/* Start listening; log every request. */
const server = http.createServer((req, res) => {
  counter.increment();
  if (req.url === "/health") {
    res.end(`ok ${counter.value}`);
    return;
  }
  handler(req, res);
});
server.listen(PORT, () => console.log(`listening on ${PORT}`, /\d+/.test("42")));
export default server;
