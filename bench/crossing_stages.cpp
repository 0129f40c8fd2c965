// Finds the stage that makes output surfaces cross: meshes one random
// crossing scene through the façade's pipeline (one pool thread) and checks
// the surfaces for crossings after every surface stage, printing per stage
// the number of crossing pairs and where the first ones lie.
//
//   crossing_stages FAMILY SEED [usual|repaired] [--all] [--triangles]
//                   [--surfaces] [--areas]
//
// FAMILY is F1 to F4. The input model of the remeshing (the explicit
// modeler's output once split at the feature angle) is checked first, then
// the output after the line and surface remeshing, after the line
// relaxation and after the surface relaxation. --all prints every crossing,
// --triangles the triangles that meet there, --surfaces every surface.
// --areas follows the area of every input surface of the scene through
// the stages: at the end, per input, its area, the area of the remeshing's
// input surfaces made from it and the area of its output surfaces after
// each stage (an output that grows hides overlapping triangles), then the
// same for each of its output surfaces (from the area of its remeshing
// input on). Each row is followed by the projected areas: the surfaces'
// vector area (the sum of their triangles' area vectors) along the unit
// vector area of the input. Surfaces oriented as the input and covering it
// once have the vector area of their outer border, the input's: bumps
// flattened by the remeshing leave it as it was, while a piece of the input
// lost, or mapped to another input, lowers it by about that piece's area.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <oneapi/tbb/global_control.h>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/inspector/contact_predicates.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/surface.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <facade/mesher_pipeline.hpp>
#include <facade/orvane_tamsel_library.hpp>
#include <simplex/brep_remesher.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/surface/surface_stages.hpp>
#include <simplex/surface_crossings.hpp>

#include <tests/support/crossing_scenes.hpp>

namespace
{
    bool print_all{ false };
    bool print_triangles{ false };

    /// Prints the triangles of the second surface that meet the triangle of
    /// the first one whose centroid is the crossing's point, with their
    /// unique vertices and full-precision points.
    void print_crossing_triangles( const orvane::BRep& model,
        const orvane::internal::SurfaceCrossing& crossing )
    {
        const auto& first = model.surface( crossing.first );
        const auto& second = model.surface( crossing.second );
        const auto triangle = [&model]( const orvane::Surface< 3 >& surface, orvane::index_t polygon ) {
            orvane::detail::MeshTriangle result;
            const auto vertices = surface.mesh().polygon_vertices( polygon );
            for( orvane::local_index_t v = 0; v < 3; v++ )
            {
                result.vertices[v] = model.unique_vertex( { surface.component_id(), vertices[v] } );
                result.points[v] = &surface.mesh().point( vertices[v] );
            }
            return result;
        };
        const auto print = []( const char* name, const orvane::detail::MeshTriangle& t ) {
            std::printf( "      %s", name );
            for( int v = 0; v < 3; v++ )
            {
                std::printf( "  u%u (%.17g %.17g %.17g)", t.vertices[v], t.points[v]->value( 0 ),
                    t.points[v]->value( 1 ), t.points[v]->value( 2 ) );
            }
            std::printf( "\n" );
        };
        for( orvane::index_t p = 0; p < first.mesh().nb_polygons(); p++ )
        {
            if( !first.mesh().polygon_barycenter( p ).inexact_equal( crossing.point ) )
            {
                continue;
            }
            const auto a = triangle( first, p );
            print( "first ", a );
            // Vertices of other unique vertices that the check's merge at
            // 1e-6 joins to a corner of the triangle.
            for( int v = 0; v < 3; v++ )
            {
                for( const auto& surface : model.surfaces() )
                {
                    for( orvane::index_t w = 0; w < surface.mesh().nb_vertices(); w++ )
                    {
                        const auto unique = model.unique_vertex( { surface.component_id(), w } );
                        const auto& point = surface.mesh().point( w );
                        if( unique != a.vertices[v] && orvane::point_point_distance( point, *a.points[v] ) <= 1e-6 )
                        {
                            std::printf( "      near u%u: u%u (%.17g %.17g %.17g) in %s\n",
                                a.vertices[v], unique, point.value( 0 ), point.value( 1 ),
                                point.value( 2 ), surface.id().string().c_str() );
                        }
                    }
                }
            }
            for( orvane::index_t q = 0; q < second.mesh().nb_polygons(); q++ )
            {
                if( &first == &second && q == p )
                {
                    continue;
                }
                const auto b = triangle( second, q );
                if( orvane::detail::mesh_triangles_intersect( a, b ) )
                {
                    print( "second", b );
                }
            }
        }
        std::fflush( stdout );
    }

    /// Prints the components that hold a unique vertex (type, id, vertex).
    void print_components( const orvane::BRep& model, orvane::index_t unique )
    {
        std::printf( "        u%u in", unique );
        for( const auto& copy : model.component_mesh_vertices( unique ) )
        {
            std::printf( " %s %s/%u", copy.component_id.type().get().data(),
                copy.component_id.id().string().substr( 0, 8 ).c_str(), copy.vertex );
        }
        std::printf( "\n" );
    }

    /// The pairs of distinct unique vertices of the surfaces closer than
    /// 1e-6, which the crossing check's merge joins.
    std::size_t nb_near_duplicates( const orvane::BRep& model )
    {
        struct Entry
        {
            double x;
            orvane::index_t unique;
            const orvane::Point< 3 >* point;
        };
        std::vector< Entry > entries;
        for( const auto& surface : model.surfaces() )
        {
            for( orvane::index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
            {
                const auto& point = surface.mesh().point( v );
                entries.push_back( { point.value( 0 ),
                    model.unique_vertex( { surface.component_id(), v } ), &point } );
            }
        }
        std::sort( entries.begin(), entries.end(),
            []( const Entry& a, const Entry& b ) { return a.x < b.x; } );
        std::vector< std::pair< orvane::index_t, orvane::index_t > > pairs;
        for( std::size_t i = 0; i < entries.size(); i++ )
        {
            for( auto j = i + 1; j < entries.size() && entries[j].x - entries[i].x <= 1e-6; j++ )
            {
                if( entries[i].unique != entries[j].unique
                    && orvane::point_point_distance( *entries[i].point, *entries[j].point )
                           <= 1e-6 )
                {
                    pairs.emplace_back( std::min( entries[i].unique, entries[j].unique ),
                        std::max( entries[i].unique, entries[j].unique ) );
                    if( print_triangles )
                    {
                        std::printf( "      close: u%u (%.17g %.17g %.17g) u%u (%.17g %.17g %.17g)\n",
                            entries[i].unique, entries[i].point->value( 0 ),
                            entries[i].point->value( 1 ), entries[i].point->value( 2 ),
                            entries[j].unique, entries[j].point->value( 0 ),
                            entries[j].point->value( 1 ), entries[j].point->value( 2 ) );
                        print_components( model, entries[i].unique );
                        print_components( model, entries[j].unique );
                    }
                }
            }
        }
        std::sort( pairs.begin(), pairs.end() );
        return static_cast< std::size_t >(
            std::unique( pairs.begin(), pairs.end() ) - pairs.begin() );
    }

    bool print_surfaces{ false };

    /// Prints every surface: id, triangle count, box and bounding lines.
    void print_surface_list( const orvane::BRep& model )
    {
        for( const auto& surface : model.surfaces() )
        {
            const auto box = surface.mesh().bounding_box();
            std::printf( "   S %s %u tri box (%.9g %.9g %.12g)-(%.9g %.9g %.12g) lines",
                surface.id().string().substr( 0, 8 ).c_str(), surface.mesh().nb_polygons(),
                box.min().value( 0 ), box.min().value( 1 ), box.min().value( 2 ),
                box.max().value( 0 ), box.max().value( 1 ), box.max().value( 2 ) );
            for( const auto& line : model.boundaries( surface ) )
            {
                std::printf( " %s", line.id().string().substr( 0, 8 ).c_str() );
            }
            for( const auto& line : model.internal_lines( surface ) )
            {
                std::printf( " (int %s)", line.id().string().substr( 0, 8 ).c_str() );
            }
            std::printf( "\n" );
            if( surface.mesh().nb_polygons() <= 8 )
            {
                for( orvane::index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
                {
                    std::printf( "     t%u", p );
                    for( const auto v : surface.mesh().polygon_vertices( p ) )
                    {
                        const auto& point = surface.mesh().point( v );
                        std::printf( "  u%u (%.12g %.12g %.15g)",
                            model.unique_vertex( { surface.component_id(), v } ),
                            point.value( 0 ), point.value( 1 ), point.value( 2 ) );
                    }
                    std::printf( "\n" );
                }
            }
        }
        for( const auto& line : model.lines() )
        {
            const auto box = line.mesh().bounding_box();
            std::printf( "   L %s %u edges box (%.9g %.9g %.12g)-(%.9g %.9g %.12g)\n",
                line.id().string().substr( 0, 8 ).c_str(), line.mesh().nb_edges(),
                box.min().value( 0 ), box.min().value( 1 ), box.min().value( 2 ),
                box.max().value( 0 ), box.max().value( 1 ), box.max().value( 2 ) );
        }
        std::fflush( stdout );
    }

    bool print_areas{ false };

    /// The area of a surface and its vector area, the sum of its
    /// triangles' area vectors (half the cross product of two sides).
    struct Areas
    {
        double area{ 0 };
        orvane::Vector< 3 > vector;

        void add( const orvane::Point< 3 >& a, const orvane::Point< 3 >& b,
            const orvane::Point< 3 >& c )
        {
            area += orvane::triangle_area( orvane::Triangle< 3 >{ a, b, c } );
            vector += orvane::Vector< 3 >{ a, b }.cross( orvane::Vector< 3 >{ a, c } ) / 2.;
        }

        Areas& operator+=( const Areas& other )
        {
            area += other.area;
            vector += other.vector;
            return *this;
        }
    };

    /// Per output surface of the remeshing, the input surface of the
    /// remeshing it comes from and that surface's areas; then, per stage
    /// reported, the areas of every output surface.
    struct AreaRecord
    {
        absl::flat_hash_map< orvane::uuid, std::pair< orvane::uuid, Areas > > sources;
        std::vector< std::pair< std::string, absl::flat_hash_map< orvane::uuid, Areas > > >
            stages;
    };
    AreaRecord areas;

    Areas mesh_areas( const orvane::SurfaceMesh< 3 >& mesh )
    {
        Areas result;
        for( orvane::index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto v = mesh.polygon_vertices( p );
            result.add( mesh.point( v[0] ), mesh.point( v[1] ), mesh.point( v[2] ) );
        }
        return result;
    }

    /// Prints one row of areas: the input's, the remeshing input's and one
    /// per stage, then the relative change of the last; and below it the
    /// same areas projected along the unit vector `along`.
    void print_area_row( const std::string& name,
        const Areas& input,
        const Areas& source,
        const std::vector< Areas >& stages,
        const orvane::Vector< 3 >& along )
    {
        std::printf( "   %s %.9g %.9g", name.c_str(), input.area, source.area );
        for( const auto& stage : stages )
        {
            std::printf( " %.9g", stage.area );
        }
        const auto last = stages.empty() ? source : stages.back();
        std::printf( " (relative change %.3g)\n", ( last.area - input.area ) / input.area );
        std::printf( "     projected %.9g %.9g", input.vector.dot( along ),
            source.vector.dot( along ) );
        for( const auto& stage : stages )
        {
            std::printf( " %.9g", stage.vector.dot( along ) );
        }
        std::printf( " (relative change %.3g)\n",
            ( last.vector.dot( along ) - input.vector.dot( along ) ) / input.vector.dot( along ) );
    }

    /// Prints, per input surface of the scene, the areas that the record
    /// holds for the output surfaces the mapping takes it to.
    void print_area_record( const orvane::test::CrossingScene& scene,
        const orvane::ModelMapping< orvane::GenericMapping< orvane::uuid, orvane::uuid > >&
            mapping )
    {
        const auto& type = orvane::Surface< 3 >::component_type_static();
        std::printf( "== areas per input: input, remeshing input" );
        for( const auto& [stage, values] : areas.stages )
        {
            std::printf( ", %s", stage.c_str() );
        }
        std::printf( "\n" );
        for( const auto& surface : scene.surfaces )
        {
            Areas input;
            for( orvane::index_t p = 0; p < surface->nb_polygons(); p++ )
            {
                const auto triangle = surface->triangle( p );
                const auto& corners = triangle.vertices();
                input.add( corners[0], corners[1], corners[2] );
            }
            if( !( input.vector.length() > 1e-30 ) )
            {
                continue;
            }
            const auto along = input.vector.normalize();
            std::vector< orvane::uuid > outputs;
            if( mapping.has_mapping_type( type )
                && mapping.at( type ).has_mapping_input( surface->id() ) )
            {
                for( const auto& output : mapping.at( type ).in2out( surface->id() ) )
                {
                    outputs.push_back( output );
                }
            }
            const auto found_areas = [&outputs]( const auto& values ) {
                Areas total;
                std::vector< Areas > each;
                for( const auto& output : outputs )
                {
                    const auto found = values.find( output );
                    each.push_back( found != values.end() ? found->second : Areas{} );
                    total += each.back();
                }
                return std::pair{ total, each };
            };
            Areas source;
            std::vector< Areas > sources;
            for( const auto& output : outputs )
            {
                const auto found = areas.sources.find( output );
                sources.push_back( found != areas.sources.end() ? found->second.second : Areas{} );
                source += sources.back();
            }
            std::vector< Areas > totals;
            std::vector< std::vector< Areas > > per_output( outputs.size() );
            for( const auto& [stage, values] : areas.stages )
            {
                auto [total, each] = found_areas( values );
                totals.push_back( total );
                for( std::size_t o = 0; o < outputs.size(); o++ )
                {
                    per_output[o].push_back( each[o] );
                }
            }
            print_area_row( surface->id().string(), input, source, totals, along );
            for( std::size_t o = 0; o < outputs.size(); o++ )
            {
                print_area_row( absl::StrCat( "  output ", outputs[o].string() ), sources[o],
                    sources[o], per_output[o], along );
            }
        }
        std::fflush( stdout );
    }

    void report( std::string_view stage, const orvane::BRep& model )
    {
        if( print_areas && !areas.sources.empty() )
        {
            auto& values = areas.stages
                                .emplace_back( std::string{ stage },
                                    absl::flat_hash_map< orvane::uuid, Areas >{} )
                                .second;
            for( const auto& surface : model.surfaces() )
            {
                values[surface.id()] = mesh_areas( surface.mesh() );
            }
        }
        if( print_surfaces )
        {
            print_surface_list( model );
        }
        const auto crossings = orvane::internal::find_surface_crossings( model );
        std::cout << "== " << stage << ": " << crossings.size() << " crossing pair(s), "
                  << nb_near_duplicates( model )
                  << " pair(s) of unique vertices closer than 1e-6\n";
        const std::size_t shown = print_all ? crossings.size() : std::min< std::size_t >( crossings.size(), 6 );
        for( std::size_t c = 0; c < shown; c++ )
        {
            const auto& crossing = crossings[c];
            std::cout << "   " << crossing.first.string() << " / "
                      << ( crossing.first == crossing.second ? std::string{ "same" }
                                                             : crossing.second.string() )
                      << " at " << crossing.point.string() << "\n";
            std::cout.flush();
            if( print_triangles )
            {
                print_crossing_triangles( model, crossing );
            }
        }
        std::cout.flush();
    }
} // namespace

int main( int argc, char** argv )
{
    if( argc < 3 )
    {
        std::cerr << "usage: crossing_stages FAMILY SEED [usual|repaired] [--all]\n";
        return 2;
    }
    const std::string family_text{ argv[1] };
    const auto seed = std::strtoull( argv[2], nullptr, 10 );
    auto road = orvane::internal::SurfaceRoad::usual;
    for( int a = 3; a < argc; a++ )
    {
        const std::string_view argument{ argv[a] };
        if( argument == "repaired" )
        {
            road = orvane::internal::SurfaceRoad::repaired;
        }
        else if( argument == "--all" )
        {
            print_all = true;
        }
        else if( argument == "--surfaces" )
        {
            print_surfaces = true;
        }
        else if( argument == "--areas" )
        {
            print_areas = true;
        }
        else if( argument == "--triangles" )
        {
            print_triangles = true;
        }
    }
    const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism, 1 };
    orvane_tamsel::OrvaneTamselLibrary::initialize();
    for( const auto family : orvane::test::crossing_families() )
    {
        if( orvane::test::family_name( family ) != family_text )
        {
            continue;
        }
        const auto scene = orvane::test::crossing_scene( family, seed );
        std::cout << scene.description << "\n";
        orvane::BRepExplicitModeler modeler{ scene.box };
        for( const auto& surface : scene.surfaces )
        {
            modeler.add_triangulated_surface( *surface );
        }
        const auto defaults = orvane::internal::default_surface_stages();
        orvane::internal::SurfaceStages stages;
        stages.remesh_surfaces = [&]( orvane::RemeshingData< orvane::BRep >& data ) {
            report( "remeshing input (explicit output, split)", data.input );
            // The usual road empties the input surfaces as they are
            // remeshed: their areas are taken before.
            for( const auto& surface : data.input.surfaces() )
            {
                areas.sources.emplace(
                    orvane::internal::output_component_id( data, surface.component_id() ),
                    std::pair{ surface.id(), mesh_areas( surface.mesh() ) } );
            }
            defaults.remesh_surfaces( data );
            report( "surfaces remeshed", *data.output );
        };
        stages.relax_surfaces = [&]( orvane::BRep& model, orvane::BRepGeometricModifier& modifier,
                                    const orvane::internal::SurfaceRelaxerOptions& options ) {
            // Edits leave replaced polygons in the meshes until a clean.
            modifier.clean();
            report( "before the surface relaxation", model );
            defaults.relax_surfaces( model, modifier, options );
            modifier.clean();
            report( "surfaces relaxed", model );
        };
        try
        {
            const auto result = orvane::internal::mesh_surfaces( modeler,
                orvane_tamsel::MesherOptions{ scene.metric }, stages,
                []( std::string_view stage, double seconds ) {
                    std::cout << "   [" << stage << " " << seconds << " s]\n";
                },
                road );
            report( "output", std::get< 0 >( result ) );
            if( print_areas )
            {
                print_area_record( scene, std::get< 1 >( result ) );
            }
        }
        catch( const std::exception& error )
        {
            std::cout << "failed: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }
    std::cerr << "unknown family " << family_text << "\n";
    return 2;
}
