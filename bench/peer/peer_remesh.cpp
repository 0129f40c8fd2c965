// The peer remesher of the comparison benchmark: reads a conformal model
// written by `quality_report --export DIRECTORY`, remeshes every surface
// with the distribution geometry library's isotropic remeshing (same target
// edge length, borders and line edges protected, one thread), and prints
// the wall time, the peak resident memory, the output size and the quality
// figures that the quality report prints for our meshes.
//
// Usage: peer_remesh FILE [--iterations N] [--name NAME]
//
// Surfaces are remeshed one after another, each as its own mesh: a model
// whose lines are shared by three or four surfaces is not a manifold mesh,
// and every line edge of a surface is protected, so that the surfaces stay
// conformal along them. Protected edges may be at most 4/3 of the target
// length: the longer ones are first split at their midpoints, which gives
// the same points on every surface along a line.
//
// This program uses none of the library: it is a peer, built only when the
// build is asked for it (see bench/peer/setup.sh and compare.sh).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <malloc.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh.h>

namespace
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    using Mesh = CGAL::Surface_mesh< Point >;
    using VertexIndex = Mesh::Vertex_index;
    using EdgeIndex = Mesh::Edge_index;
    using FaceIndex = Mesh::Face_index;
    namespace PMP = CGAL::Polygon_mesh_processing;

    [[noreturn]] void fail( const std::string& message )
    {
        std::cerr << "peer_remesh: " << message << std::endl;
        std::exit( 1 );
    }

    /// A "Vm..." figure of /proc/self/status, in kB (0 when absent).
    double status_kb( const std::string& key )
    {
        std::ifstream status{ "/proc/self/status" };
        std::string line;
        while( std::getline( status, line ) )
        {
            if( line.rfind( key + ":", 0 ) == 0 )
            {
                return std::stod( line.substr( key.size() + 1 ) );
            }
        }
        return 0;
    }

    /// Restarts the peak resident-set figure (VmHWM) from the current size.
    void reset_peak_rss()
    {
        std::ofstream clear_refs{ "/proc/self/clear_refs" };
        clear_refs << "5";
    }

    struct Surface
    {
        /// Unique vertex of every mesh vertex.
        std::vector< std::uint32_t > uniques;
        std::vector< std::array< std::uint32_t, 3 > > triangles;
    };

    struct Scene
    {
        double metric{ 0 };
        std::vector< Point > points;
        std::vector< Surface > surfaces;
        /// Line edges as (smaller unique vertex << 32) | larger one.
        std::unordered_set< std::uint64_t > line_edges;
    };

    std::uint64_t edge_key( std::uint32_t a, std::uint32_t b )
    {
        if( a > b )
        {
            std::swap( a, b );
        }
        return ( static_cast< std::uint64_t >( a ) << 32 ) | b;
    }

    void expect( std::istream& input, std::string_view word )
    {
        std::string read;
        if( !( input >> read ) || read != word )
        {
            fail( "bad scene file: expected \"" + std::string{ word } + "\", read \"" + read
                  + "\"" );
        }
    }

    template < typename Number >
    Number read_number( std::istream& input )
    {
        Number value{};
        if( !( input >> value ) )
        {
            fail( "bad scene file: a number is missing" );
        }
        return value;
    }

    Scene read_scene( const std::string& path )
    {
        std::ifstream input{ path };
        if( !input )
        {
            fail( "cannot read " + path );
        }
        Scene scene;
        expect( input, "orvane-peer-scene" );
        expect( input, "1" );
        expect( input, "metric" );
        scene.metric = read_number< double >( input );
        if( !( scene.metric > 0 ) )
        {
            fail( "bad scene file: the metric is not positive" );
        }
        expect( input, "unique_vertices" );
        const auto nb_uniques = read_number< std::uint32_t >( input );
        scene.points.reserve( nb_uniques );
        for( std::uint32_t u = 0; u < nb_uniques; u++ )
        {
            const auto x = read_number< double >( input );
            const auto y = read_number< double >( input );
            const auto z = read_number< double >( input );
            scene.points.emplace_back( x, y, z );
        }
        expect( input, "surfaces" );
        scene.surfaces.resize( read_number< std::uint32_t >( input ) );
        for( auto& surface : scene.surfaces )
        {
            expect( input, "surface" );
            surface.uniques.resize( read_number< std::uint32_t >( input ) );
            surface.triangles.resize( read_number< std::uint32_t >( input ) );
            for( auto& unique : surface.uniques )
            {
                unique = read_number< std::uint32_t >( input );
                if( unique >= nb_uniques )
                {
                    fail( "bad scene file: a surface vertex has no unique vertex" );
                }
            }
            for( auto& triangle : surface.triangles )
            {
                for( auto& vertex : triangle )
                {
                    vertex = read_number< std::uint32_t >( input );
                    if( vertex >= surface.uniques.size() )
                    {
                        fail( "bad scene file: a triangle names a missing vertex" );
                    }
                }
            }
        }
        expect( input, "line_edges" );
        const auto nb_line_edges = read_number< std::uint32_t >( input );
        for( std::uint32_t e = 0; e < nb_line_edges; e++ )
        {
            const auto a = read_number< std::uint32_t >( input );
            const auto b = read_number< std::uint32_t >( input );
            scene.line_edges.insert( edge_key( a, b ) );
        }
        return scene;
    }

    /// A mesh and its constraint map, which points into the mesh: kept on
    /// the heap so that it never moves.
    struct PeerMesh
    {
        Mesh mesh;
        Mesh::Property_map< EdgeIndex, bool > constrained;
    };

    /// The mesh of one surface, its border edges and the edges on a line of
    /// the model marked as constrained.
    std::unique_ptr< PeerMesh > build_mesh(
        const Scene& scene, const Surface& surface, std::size_t index )
    {
        auto peer = std::make_unique< PeerMesh >();
        auto& result = *peer;
        auto& mesh = result.mesh;
        mesh.reserve( static_cast< Mesh::size_type >( surface.uniques.size() ),
            static_cast< Mesh::size_type >( 3 * surface.triangles.size() / 2 + 1 ),
            static_cast< Mesh::size_type >( surface.triangles.size() ) );
        std::vector< VertexIndex > vertices;
        vertices.reserve( surface.uniques.size() );
        for( const auto unique : surface.uniques )
        {
            vertices.push_back( mesh.add_vertex( scene.points[unique] ) );
        }
        for( const auto& triangle : surface.triangles )
        {
            if( mesh.add_face( vertices[triangle[0]], vertices[triangle[1]],
                    vertices[triangle[2]] )
                == Mesh::null_face() )
            {
                fail( "surface " + std::to_string( index )
                      + " is not an oriented manifold triangle mesh" );
            }
        }
        result.constrained = mesh.add_property_map< EdgeIndex, bool >( "e:constrained", false )
                                 .first;
        for( const auto edge : mesh.edges() )
        {
            const auto a = surface.uniques[mesh.source( mesh.halfedge( edge ) ).idx()];
            const auto b = surface.uniques[mesh.target( mesh.halfedge( edge ) ).idx()];
            result.constrained[edge] =
                mesh.is_border( edge ) || scene.line_edges.contains( edge_key( a, b ) );
        }
        return peer;
    }

    void remesh( PeerMesh& peer, double metric, unsigned iterations )
    {
        std::vector< EdgeIndex > constrained;
        for( const auto edge : peer.mesh.edges() )
        {
            if( peer.constrained[edge] )
            {
                constrained.push_back( edge );
            }
        }
        PMP::split_long_edges( constrained, 4. / 3. * metric, peer.mesh,
            PMP::parameters::edge_is_constrained_map( peer.constrained ) );
        PMP::isotropic_remeshing( faces( peer.mesh ), metric, peer.mesh,
            PMP::parameters::number_of_iterations( iterations )
                .protect_constraints( true )
                .edge_is_constrained_map( peer.constrained ) );
    }

    double distance( const Point& a, const Point& b )
    {
        return std::sqrt( CGAL::squared_distance( a, b ) );
    }

    /// 2 r / R of a triangle, written as the quality report computes it.
    double radius_ratio( const Point& p0, const Point& p1, const Point& p2 )
    {
        const auto a = distance( p1, p2 );
        const auto b = distance( p2, p0 );
        const auto c = distance( p0, p1 );
        const auto normal = CGAL::cross_product( p1 - p0, p2 - p0 );
        const auto twice_area_squared = normal.squared_length();
        const auto product = a * b * c * ( a + b + c );
        return product > 1e-30 ? 4. * twice_area_squared / product : 0.;
    }

    double min_angle_degrees( const Point& p0, const Point& p1, const Point& p2 )
    {
        const std::array< Point, 3 > p{ p0, p1, p2 };
        double smallest{ 180. };
        for( const int v : { 0, 1, 2 } )
        {
            const auto u = p[( v + 1 ) % 3] - p[v];
            const auto w = p[( v + 2 ) % 3] - p[v];
            const auto angle = std::atan2(
                std::sqrt( CGAL::cross_product( u, w ).squared_length() ), u * w );
            smallest = std::min( smallest, angle * 180. / std::numbers::pi );
        }
        return smallest;
    }

    struct Quality
    {
        std::size_t nb_triangles{ 0 };
        double min_angle{ 180. };
        double mean_radius_ratio{ 0 };
        std::size_t nb_edges{ 0 };
        std::size_t nb_edges_in_band{ 0 };
    };

    /// The figures of the quality report: every inner surface edge counted
    /// once per surface, every line (constrained) edge once in the model.
    Quality measure( const std::vector< std::unique_ptr< PeerMesh > >& meshes, double metric )
    {
        Quality quality;
        const auto count_edge = [&quality, metric]( double length ) {
            quality.nb_edges++;
            if( length >= metric / std::numbers::sqrt2 && length <= metric * std::numbers::sqrt2 )
            {
                quality.nb_edges_in_band++;
            }
        };
        // Line edges by their end points, smaller one first: a line edge is
        // on every surface along the line.
        std::set< std::array< double, 6 > > line_edges;
        double radius_ratio_sum{ 0 };
        for( const auto& peer : meshes )
        {
            const auto& mesh = peer->mesh;
            for( const auto face : mesh.faces() )
            {
                std::array< Point, 3 > p;
                int k{ 0 };
                for( const auto vertex : mesh.vertices_around_face( mesh.halfedge( face ) ) )
                {
                    p[k++] = mesh.point( vertex );
                }
                quality.nb_triangles++;
                radius_ratio_sum += radius_ratio( p[0], p[1], p[2] );
                quality.min_angle = std::min( quality.min_angle, min_angle_degrees( p[0], p[1], p[2] ) );
            }
            for( const auto edge : mesh.edges() )
            {
                auto a = mesh.point( mesh.source( mesh.halfedge( edge ) ) );
                auto b = mesh.point( mesh.target( mesh.halfedge( edge ) ) );
                if( !mesh.is_border( edge ) )
                {
                    count_edge( distance( a, b ) );
                }
                if( peer->constrained[edge] )
                {
                    if( b < a )
                    {
                        std::swap( a, b );
                    }
                    line_edges.insert( { a.x(), a.y(), a.z(), b.x(), b.y(), b.z() } );
                }
            }
        }
        for( const auto& ends : line_edges )
        {
            count_edge( distance(
                Point{ ends[0], ends[1], ends[2] }, Point{ ends[3], ends[4], ends[5] } ) );
        }
        quality.mean_radius_ratio =
            quality.nb_triangles > 0
                ? radius_ratio_sum / static_cast< double >( quality.nb_triangles )
                : 0.;
        return quality;
    }
} // namespace

int main( int argc, char** argv )
{
    if( argc < 2 )
    {
        fail( "usage: peer_remesh FILE [--iterations N] [--name NAME]" );
    }
    const std::string path{ argv[1] };
    unsigned iterations{ 3 };
    std::string name{ path };
    for( int a = 2; a < argc; a++ )
    {
        const std::string_view option{ argv[a] };
        if( a + 1 >= argc )
        {
            fail( "missing value after " + std::string{ option } );
        }
        const std::string value{ argv[++a] };
        if( option == "--iterations" )
        {
            const auto count = std::atoi( value.c_str() );
            if( count < 1 )
            {
                fail( "bad iteration count " + value );
            }
            iterations = static_cast< unsigned >( count );
        }
        else if( option == "--name" )
        {
            name = value;
        }
        else
        {
            fail( "unknown option " + std::string{ option } );
        }
    }

    std::vector< std::unique_ptr< PeerMesh > > meshes;
    double metric{ 0 };
    std::size_t nb_input_triangles{ 0 };
    std::size_t nb_line_edges{ 0 };
    {
        const auto scene = read_scene( path );
        metric = scene.metric;
        nb_line_edges = scene.line_edges.size();
        for( std::size_t s = 0; s < scene.surfaces.size(); s++ )
        {
            nb_input_triangles += scene.surfaces[s].triangles.size();
            meshes.push_back( build_mesh( scene, scene.surfaces[s], s ) );
        }
    }
    std::printf( "%s: %zu surfaces, %zu input triangles, %zu line edges, metric %.4g, "
                 "%u iterations, 1 thread\n",
        name.c_str(), meshes.size(), nb_input_triangles, nb_line_edges, metric, iterations );
    // The peak counts from the input meshes on, as the quality report's
    // counts from the stored input surfaces on.
    malloc_trim( 0 );
    const auto resident_before = status_kb( "VmRSS" ) / 1024.;
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    for( auto& peer : meshes )
    {
        remesh( *peer, metric, iterations );
    }
    const auto wall =
        std::chrono::duration< double >( std::chrono::steady_clock::now() - start ).count();
    const auto peak = status_kb( "VmHWM" ) / 1024.;
    const auto quality = measure( meshes, metric );
    const auto band_pct = 100. * static_cast< double >( quality.nb_edges_in_band )
                          / static_cast< double >( std::max< std::size_t >( quality.nb_edges, 1 ) );
    std::printf( "    remeshing %.3f s, peak resident memory %.0f MiB (%.0f MiB before the run)\n",
        wall, peak, resident_before );
    std::printf( "    output: %zu triangles; minimum angle %.2f deg, mean radius ratio %.4f, "
                 "edges within [L/sqrt2, L sqrt2] %.2f%% of %zu\n",
        quality.nb_triangles, quality.min_angle, quality.mean_radius_ratio, band_pct,
        quality.nb_edges );
    std::printf( "summary scene=%s tool=peer threads=1 wall_s=%.3f remesh_s=%.3f peak_mib=%.1f "
                 "triangles=%zu mean_radius_ratio=%.4f band_pct=%.2f min_angle=%.2f\n\n",
        name.c_str(), wall, wall, peak, quality.nb_triangles, quality.mean_radius_ratio, band_pct,
        quality.min_angle );
    return 0;
}
