export function App() {
  return <main>Mervalo</main>;
}
