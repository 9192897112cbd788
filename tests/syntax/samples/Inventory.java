package com.example.shop;

import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

/**
 * Keeps the items of a shop and their stock.
 */
public class Inventory {
    private static final int MAX_ITEMS = 1_000;
    private final List<Item> items = new ArrayList<>();

    public record Item(String name, int stock, double price) {}

    @Override
    public String toString() {
        return "Inventory of " + items.size() + " items";
    }

    public boolean add(String name, int stock, double price) {
        if (items.size() >= MAX_ITEMS || stock < 0) {
            return false;
        }
        items.add(new Item(name, stock, price));
        return true;
    }

    // The first item of that name, if any.
    public Optional<Item> find(String name) {
        for (Item item : items) {
            if (item.name().equals(name)) return Optional.of(item);
        }
        return Optional.empty();
    }

    public double value() {
        return items.stream().mapToDouble(i -> i.stock() * i.price()).sum();
    }

    public static void main(String[] args) {
        Inventory inv = new Inventory();
        inv.add("pen", 10, 1.25);
        inv.add("book", 2, 12.0);
        System.out.printf("%s worth %.2f%n", inv, inv.value());
        char c = 'x';
    }
}
