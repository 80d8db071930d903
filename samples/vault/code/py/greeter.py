"""Builds greetings for a list of names."""


class Greeter:
    def __init__(self, product: str) -> None:
        self.product = product

    def greet(self, name: str) -> str:
        return f"Hello, {name}, from {self.product}"


def greet_all(names: list[str]) -> list[str]:
    greeter = Greeter("Ondrix")
    return [greeter.greet(n) for n in names]
