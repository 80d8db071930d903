export interface Greeting {
  name: string;
  text: string;
}

export class Greeter {
  constructor(private readonly product: string) {}

  greet(name: string): Greeting {
    return { name, text: `Hello, ${name}, from ${this.product}` };
  }
}

export function greetAll(names: string[]): Greeting[] {
  const greeter = new Greeter("Ondrix");
  return names.map((n) => greeter.greet(n));
}
