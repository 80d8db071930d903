package com.example;

import java.util.List;

/** Builds greetings for a list of names. */
public class GreetingService {
    private final String product;

    public GreetingService(String product) {
        this.product = product;
    }

    public String greet(String name) {
        return "Hello, " + name + ", from " + product;
    }

    public List<String> greetAll(List<String> names) {
        return names.stream().map(this::greet).toList();
    }

    enum Tone { PLAIN, WARM }
}
