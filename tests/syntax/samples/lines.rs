//! Splits a text into lines and counts them.
use std::collections::HashMap;
use std::io::{self, BufRead};

/// One line of the input with where it starts.
#[derive(Debug, Clone, PartialEq)]
pub struct Line<'a> {
    pub start: usize,
    pub text: &'a str,
}

impl<'a> Line<'a> {
    pub fn new(start: usize, text: &'a str) -> Self {
        Self { start, text }
    }

    /* The length in bytes,
       without the line feed. */
    pub fn len(&self) -> usize {
        self.text.len()
    }
}

pub fn split(text: &str) -> Vec<Line<'_>> {
    let mut out = Vec::new();
    let mut start = 0;
    for (i, b) in text.bytes().enumerate() {
        if b == b'\n' {
            out.push(Line::new(start, &text[start..i]));
            start = i + 1;
        }
    }
    if start < text.len() {
        out.push(Line::new(start, &text[start..]));
    }
    out
}

fn main() -> io::Result<()> {
    let stdin = io::stdin();
    let mut counts: HashMap<String, u32> = HashMap::new();
    for line in stdin.lock().lines() {
        let line = line?;
        *counts.entry(line.trim().to_string()).or_insert(0) += 1;
    }
    let total: u32 = counts.values().sum();
    println!("{} lines, {} distinct, ratio {:.2}", total, counts.len(), total as f64 / 3.0);
    Ok(())
}
