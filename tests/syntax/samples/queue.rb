# A job queue with retries.
require "json"
require_relative "logger"

module Jobs
  MAX_RETRIES = 3

  class Job
    attr_reader :name, :attempts

    def initialize(name, &block)
      @name = name
      @block = block
      @attempts = 0
    end

    def run
      @attempts += 1
      @block.call(self)
    rescue StandardError => e
      raise if @attempts >= MAX_RETRIES
      puts "retrying #{@name}: #{e.message}"
      retry
    end
  end

  class Queue
    def initialize
      @jobs = []
    end

    def push(name, &block)
      @jobs << Job.new(name, &block)
      self
    end

    def drain
      @jobs.each(&:run).map { |j| { name: j.name, attempts: j.attempts } }.to_json
    end
  end
end

queue = Jobs::Queue.new
queue.push(:greet) { |job| puts "hello from #{job.name}" }
puts queue.drain if __FILE__ == $PROGRAM_NAME
pattern = /\d+ items?/
